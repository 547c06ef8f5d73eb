#include "media/VqsAsset.h"

#include "cache/CacheServices.h"
#include "channel/MediaRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmMediaFormat.h"
#include "media/MediaFile.h"
#include "media/VqsRendering.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/VqsProject.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/PropertyCallbacks.h"
#include "platform/CalendarTime.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"

#include <cstdio>
#include <memory>

namespace {

constexpr RendClassType kFirstClass = ASSET_SOURCE_REND_CLASS;
constexpr RendClassType kLastClass = ASSET_NO_LOSS_REND_CLASS;
// Growth of the buffer a request's payload is written into.
constexpr int32_t kPayloadGrowth = 8192;

bool IsPendingClass(RendClassType renderClass) {
    return renderClass >= kFirstClass && renderClass <= kLastClass;
}

uint32_t PendingBit(RendClassType renderClass) {
    return 1u << (renderClass - 1);
}

// The state a download fetches: source media is never compressed.
RendStateType DownloadState(RendClassType renderClass) {
    return renderClass == ASSET_SOURCE_REND_CLASS ? ASSET_DECOMPRESSED_REND_STATE
                                                  : ASSET_COMPRESSED_REND_STATE;
}

// The text after the path's last "/".
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder the caller names for a download or decompression: it exists, and
// its own name is one a file could have.
int32_t CheckNamedFolder(const CVsmFileLocator* folder) {
    if (!folder)
        return VSM_E_NULL_POINTER;
    if (folder->IsCut())
        return VSM_E_FILE_NAME;
    std::string path = folder->GetPath();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!CCacheServices::FolderExists(*folder) ||
        !CCacheServices::IsValidFileName(FileNameOf(path)))
        return VSM_E_BAD_FILE_NAME_CHARACTERS;
    return VSM_OK;
}

// The library passes the asset's post flags on to its renderings whenever
// they change.
void OnPostFlagsSet(CPersistent* owner, int32_t flags) {
    if (auto* asset = dynamic_cast<CVqsAsset*>(owner))
        asset->ApplyPostFlags(flags);
}

// Clears a class's pending bit when the scope ends, unless the request was
// left with the control application.
class PendingRequest {
public:
    PendingRequest(CVqsAsset& asset, RendClassType renderClass)
        : m_asset(asset), m_renderClass(renderClass) {}
    ~PendingRequest() {
        if (!m_accepted)
            m_asset.ClearRenderingPending(m_renderClass);
    }
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // The control application answered 0: the bit stays until the outcome.
    int32_t Answered(int32_t answer) {
        m_accepted = answer == VSM_OK;
        return answer;
    }

private:
    CVqsAsset& m_asset;
    RendClassType m_renderClass;
    bool m_accepted = false;
};

} // namespace

CVqsAsset::CVqsAsset() {
    AddWalk(&m_renderingWalk);
    CPostFlagsProp::SetRenderingHook(&OnPostFlagsSet);
}

CVqsAsset::~CVqsAsset() {
    if (auto* project = dynamic_cast<CVqsProject*>(GetParent()))
        project->SkipDestroyedAsset(this);
}

CId CVqsAsset::GetClassId() {
    return INTERNAL_CLSID_VESMAR_ASSET;
}

void CVqsAsset::SkipDestroyedRendering(CVqsObject* rendering) {
    SkipDestroyed(m_renderingWalk, rendering);
}

int32_t CVqsAsset::CheckFolder() {
    auto* project = dynamic_cast<CVqsProject*>(GetRoot());
    return project && project->HasProjectFolder() ? VSM_OK : VSM_E_NO_CACHE_FOLDER;
}

int32_t CVqsAsset::CheckRequestFolder() {
    if (const int32_t result = CheckFolder())
        return result;
    return CCacheServices::GetCacheRoot().IsEmpty() ? VSM_E_NO_CACHE_FOLDER : VSM_OK;
}

bool CVqsAsset::IsFileBased() {
    bool fileBased = true;
    GetBoolProperty(PROP_IS_FILE_BASED, &fileBased);
    return fileBased;
}

void CVqsAsset::CopyPostFlag(CVqsRendering& rendering, RendClassType renderClass,
                             RendPostFlagsType flags) {
    const bool post = IsPendingClass(renderClass) && (flags & PendingBit(renderClass)) != 0;
    rendering.SetBoolProperty(PROP_POST_RENDERING, post);
}

RendPostFlagsType CVqsAsset::GetPostFlags() {
    int32_t flags = 0;
    GetInt32Property(PROP_POST_FLAGS, &flags);
    return flags;
}

int32_t CVqsAsset::ApplyPostFlags() {
    return ApplyPostFlags(GetPostFlags());
}

int32_t CVqsAsset::ApplyPostFlags(RendPostFlagsType flags) {
    for (RendClassType renderClass = kFirstClass; renderClass <= kLastClass; ++renderClass) {
        if (CVqsRendering* rendering = GetRendering(renderClass))
            CopyPostFlag(*rendering, renderClass, flags);
    }
    return VSM_OK;
}

int32_t CVqsAsset::CreateRendering(CVqsRendering** out) {
    if (const int32_t result = CheckFolder())
        return result;
    if (const int32_t result =
            CreateChildOf<CVqsRendering>(INTERNAL_CLSID_VESMAR_RENDERING, true, out))
        return result;
    SetModified(true);
    return VSM_OK;
}

int32_t CVqsAsset::GetFirstRenderingId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_RENDERING, out, m_renderingWalk, true);
}

int32_t CVqsAsset::GetNextRenderingId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_RENDERING, out, m_renderingWalk, false);
}

int32_t CVqsAsset::GetNumberOfRenderings(int32_t* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    *out = CountChildren();
    return VSM_OK;
}

CVqsRendering* CVqsAsset::GetRendering(RendClassType renderClass) {
    // Walks the children directly: the rendering walk is the host's.
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position)) {
        auto* rendering = dynamic_cast<CVqsRendering*>(child);
        if (!rendering || rendering->IsFlaggedDeleted())
            continue;
        int32_t childClass = ASSET_UNDEFINED_REND_CLASS;
        rendering->GetInt32Property(PROP_REND_CLASS, &childClass);
        if (childClass == renderClass)
            return rendering;
    }
    return nullptr;
}

CVqsRendering* CVqsAsset::FindRenderingIncludingDeleted(RendClassType renderClass) {
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position)) {
        auto* rendering = dynamic_cast<CVqsRendering*>(child);
        if (rendering && rendering->GetClass() == renderClass)
            return rendering;
    }
    return nullptr;
}

std::string CVqsAsset::GetSourceFileName() {
    char* name = nullptr;
    CPersistent::GetStringProperty(PROP_SOURCE_FILE_NAME, &name);
    std::string text = name ? name : "";
    VsmDeallocate(name);
    return text;
}

int32_t CVqsAsset::IsMediaLocal(RendClassType renderClass, RendStateType state, bool* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering) {
        *out = false;
        return VSM_E_OBJECT_NOT_FOUND;
    }
    return rendering->IsMediaLocal(state, out);
}

int32_t CVqsAsset::SetSourceMediaRam(RendClassType renderClass, RendStateType state,
                                     const void* data, int32_t size) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (!data)
        return VSM_E_NULL_POINTER;
    if (size < 0)
        return VSM_E_ARGUMENT;
    // Everything that can refuse the media does so before the old rendering goes.
    if (const int32_t result = CheckFolder())
        return result;
    SetModified(true);
    CPersistent::SetBoolProperty(PROP_IS_FILE_BASED, false);
    const int32_t removed = RemoveRendering(renderClass);
    if (removed != VSM_OK && removed != VSM_E_OBJECT_NOT_FOUND)
        return removed;
    CVqsRendering* rendering = nullptr;
    if (const int32_t result = CreateRendering(&rendering))
        return result;
    if (const int32_t result = rendering->SetMediaRam(state, data, size, true))
        return result;
    rendering->SetClass(renderClass, true);
    CopyPostFlag(*rendering, renderClass, GetPostFlags());
    rendering->SetBoolProperty(PROP_MEDIA_POSTED, false);
    return VSM_OK;
}

int32_t CVqsAsset::SetSourceMediaFile(RendClassType renderClass, RendStateType state,
                                      const CVsmFileLocator* file) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (!file)
        return VSM_E_NULL_POINTER;
    const std::string name = FileNameOf(file->GetPath());
    if (!IsValidFileName(name))
        return VSM_E_BAD_FILE_NAME_CHARACTERS;
    // Everything that can refuse the media does so before the old rendering goes.
    MediaFileStatus status;
    if (const int32_t refused = CheckMediaFile(*file, status))
        return refused;
    if (const int32_t result = CheckFolder())
        return result;
    SetModified(true);
    CPersistent::SetBoolProperty(PROP_IS_FILE_BASED, true);
    const int32_t removed = RemoveRendering(renderClass);
    if (removed != VSM_OK && removed != VSM_E_OBJECT_NOT_FOUND)
        return removed;
    CVqsRendering* rendering = nullptr;
    if (const int32_t result = CreateRendering(&rendering))
        return result;
    // The class first: how a file's media is stamped depends on it.
    rendering->SetClass(renderClass, true);
    if (const int32_t result = rendering->SetMediaFile(state, file, true))
        return result;
    CopyPostFlag(*rendering, renderClass, GetPostFlags());
    rendering->SetBoolProperty(PROP_MEDIA_POSTED, false);
    if (renderClass == ASSET_SOURCE_REND_CLASS)
        CPersistent::SetStringProperty(PROP_SOURCE_FILE_NAME, name.c_str());
    return VSM_OK;
}

int32_t CVqsAsset::GetMedia(RendClassType renderClass, RendStateType state, CVsmFileLocator* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMedia(state, out) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::GetMediaCopy(RendClassType renderClass, RendStateType state, void** data,
                                int32_t* ioSize) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!data || !ioSize)
        return VSM_E_NULL_POINTER;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaCopy(state, data, ioSize) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::GetMediaSize(RendClassType renderClass, RendStateType state, int32_t* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaSize(state, out) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::GetMediaDate(struct tm* out, bool local) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    CVqsRendering* source = GetRendering(ASSET_SOURCE_REND_CLASS);
    return source ? source->GetMediaDate(out, local) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::SetMediaFormat(RendClassType renderClass, RendStateType state,
                                  const CVsmMediaFormat* format) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (!format)
        return VSM_E_NULL_POINTER;
    SetModified(true);
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->SetMediaFormat(state, format, true) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::GetMediaFormat(RendClassType renderClass, RendStateType state,
                                  CVsmMediaFormat* out, int32_t* ioLength) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out || !ioLength)
        return VSM_E_NULL_POINTER;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaFormat(state, out, ioLength) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::GetMediaFormatCopy(RendClassType renderClass, RendStateType state,
                                      CVsmMediaFormat** out, int32_t* ioLength) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out || !ioLength)
        return VSM_E_NULL_POINTER;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaFormatCopy(state, out, ioLength) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::CheckDownloadable() {
    IObjectServices* services = GetObjectServices();
    if (services && services->HasQueuedProjectChange())
        return VSM_E_PROJECT_SCHEDULED_FOR_DELETION;
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    bool macOnly = false;
    GetBoolProperty(PROP_MAC_ONLY, &macOnly);
    return macOnly ? VSM_E_MAC_ONLY_FILE : VSM_OK;
}

int32_t CVqsAsset::Download(RendClassType renderClass, const CVsmFileLocator& target) {
    CVqsRendering* rendering = GetRendering(renderClass);
    if (target.IsCut())
        return VSM_E_FILE_NAME;
    // The control application writes the target whether or not it is there.
    const bool madeTarget = IsFileBased() && CreateEmptyTarget(target) == VSM_OK;
    const std::unique_ptr<MediaDownloadRequest> request =
        rendering->CreateDownloadRequest(GetObjectId(), &target);
    const int32_t result = request ? rendering->RequestDownload(*request) : VSM_E_NO_CACHE_FOLDER;
    // Nothing will be written there: an empty file left behind would pass for
    // media and push the next request's name to a numbered variant.
    if (madeTarget && result != VSM_OK)
        std::remove(target.GetPath());
    return result;
}

int32_t CVqsAsset::RequestMedia(RendClassType renderClass) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    if (const int32_t result = CheckDownloadable())
        return result;
    if (!IsFileBased()) {
        bool local = false;
        IsMediaLocal(renderClass, ASSET_DECOMPRESSED_REND_STATE, &local);
        // Memory media that is here already needs no download: it is
        // reported as downloaded, through the command queue as a finished
        // download is.
        if (local) {
            if (IObjectServices* services = GetObjectServices())
                services->QueueMediaDownloaded(GetObjectId(), renderClass);
            return VSM_OK;
        }
    }
    if (!GetRendering(renderClass))
        return VSM_E_OBJECT_NOT_FOUND;
    const CVsmFileLocator target = CCacheServices::MakeMediaPath(GetSourceFileName(), renderClass,
                                                                 DownloadState(renderClass), true);
    return Download(renderClass, target);
}

int32_t CVqsAsset::RequestMediaToLocator(RendClassType renderClass, const CVsmFileLocator* folder) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    if (const int32_t result = CheckNamedFolder(folder))
        return result;
    if (const int32_t result = CheckDownloadable())
        return result;
    if (!GetRendering(renderClass))
        return VSM_E_OBJECT_NOT_FOUND;
    const CVsmFileLocator target = CCacheServices::MakeMediaPathIn(
        GetSourceFileName(), *folder, renderClass, DownloadState(renderClass));
    return Download(renderClass, target);
}

int32_t CVqsAsset::OnMediaDownloaded(RendClassType renderClass) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVqsAsset::OnMediaDownloaded");
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering)
        return VSM_E_OBJECT_NOT_FOUND;
    int32_t state = 0;
    rendering->GetInt32Property(PROP_MEDIA_STATE, &state);
    const int32_t result = rendering->UpdateLocator(state);
    CVsmFileLocator media;
    rendering->GetMedia(DownloadState(renderClass), &media);
    if (IsFileBased()) {
        // Without a media date the file keeps its times.
        const int32_t dated = SetFileToMediaDate(media.GetPath());
        if (dated == VSM_E_UNKNOWN)
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Failed changing modification and creation time. Invalid File: "
                        << media.GetPath());
        if (renderClass == ASSET_SOURCE_REND_CLASS)
            OnMediaFileSet(media);
    }
    return result;
}

int32_t CVqsAsset::SetFileToMediaDate(const std::string& path) {
    struct tm date {};
    if (const int32_t result = GetMediaDate(&date, false))
        return result;
    // The stored date is UTC: taken as such, the autumn's repeated local hour
    // cannot move the file by an hour.
    const auto when = vsm::platform::utcCalendarTime(date);
    if (!when || !vsm::platform::setFileModificationTime(path, *when))
        return VSM_E_UNKNOWN;
    return VSM_OK;
}

int32_t CVqsAsset::MarkRenderingPending(RendClassType renderClass) {
    if (IsPendingClass(renderClass) && (m_pending & PendingBit(renderClass)))
        return VSM_E_ALREADY_RENDERING;
    // Compression and decompression work on files only.
    if (!IsFileBased())
        return VSM_E_NOT_SUPPORTED;
    if (IsPendingClass(renderClass))
        m_pending |= PendingBit(renderClass);
    return VSM_OK;
}

void CVqsAsset::ClearRenderingPending(RendClassType renderClass) {
    if (IsPendingClass(renderClass))
        m_pending &= ~PendingBit(renderClass);
    m_namedTargets.erase(renderClass);
}

std::string CVqsAsset::NamedFolderTarget(RendClassType renderClass, const std::string& path) const {
    const auto found = m_namedTargets.find(renderClass);
    if (found == m_namedTargets.end() || found->second.path != path)
        return {};
    return vsm::platform::plainFileInside(path, found->second.folder);
}

int32_t CVqsAsset::SendRenderRequest(int32_t code, const CVsmFileLocator& target,
                                     const CPersistentMemoryBuffer& payload) {
    if (const int32_t refused = CreateEmptyTarget(target))
        return refused == VSM_E_FILE_NAME ? refused : VSM_E_UNKNOWN;
    const std::optional<int32_t> answer = SendMediaRequest(code, HANDLER_RENDERING, payload, true);
    if (!answer || *answer != VSM_OK) {
        // Nothing will be written there: the empty target goes again.
        std::remove(target.GetPath());
    }
    return answer ? *answer : VSM_E_NO_MESSENGER;
}

int32_t CVqsAsset::CompressMedia(RendClassType renderClass) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    if (const int32_t refused = CheckEdit())
        return refused;
    if (const int32_t result = MarkRenderingPending(renderClass))
        return result;
    PendingRequest pending(*this, renderClass);

    int32_t sourceSize = 0;
    GetMediaSize(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &sourceSize);
    const uint64_t needed = uint64_t(sourceSize) + uint64_t(sourceSize) / 10;
    if (needed > CCacheServices::GetCacheFreeDiskSpace())
        return VSM_E_DISK_SPACE;
    bool compressed = true;
    HasCompressedMedia(renderClass, &compressed);
    if (compressed)
        return VSM_S_ALREADY_COMPRESSED;

    CId dataKind = CId::NoId();
    GetVesmarIdProperty(PROP_DATA_KIND, &dataKind);
    CVsmFileLocator source;
    GetMedia(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &source);
    const CVsmFileLocator target = CCacheServices::MakeMediaPath(
        GetSourceFileName(), renderClass, ASSET_COMPRESSED_REND_STATE, false);
    CPersistentMemoryBuffer payload(kPayloadGrowth);
    payload << renderClass << GetObjectId() << dataKind << std::string(source.GetPath())
            << std::string(target.GetPath());
    return pending.Answered(SendRenderRequest(MSG_COMPRESS_MEDIA, target, payload));
}

int32_t CVqsAsset::DecompressMedia(RendClassType renderClass) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    const CVsmFileLocator target = CCacheServices::MakeMediaPath(
        GetSourceFileName(), renderClass, ASSET_DECOMPRESSED_REND_STATE, false);
    return Decompress(renderClass, CCacheServices::GetCacheFreeDiskSpace(), target);
}

int32_t CVqsAsset::DecompressMediaToLocator(RendClassType renderClass,
                                            const CVsmFileLocator* folder) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    if (const int32_t result = CheckNamedFolder(folder))
        return result;
    const CVsmFileLocator target = CCacheServices::MakeMediaPathIn(
        GetSourceFileName(), *folder, renderClass, ASSET_DECOMPRESSED_REND_STATE);
    const int32_t result =
        Decompress(renderClass, CCacheServices::GetFreeDiskSpace(*folder), target);
    if (result == VSM_OK)
        m_namedTargets[renderClass] = {folder->GetPath(), target.GetPath()};
    return result;
}

int32_t CVqsAsset::Decompress(RendClassType renderClass, uint64_t freeSpace,
                              const CVsmFileLocator& target) {
    if (const int32_t result = MarkRenderingPending(renderClass))
        return result;
    PendingRequest pending(*this, renderClass);

    int32_t sourceSize = 0;
    GetMediaSize(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &sourceSize);
    const uint64_t needed = uint64_t(sourceSize) + uint64_t(sourceSize) / 10;
    if (needed > freeSpace)
        return VSM_E_DISK_SPACE;
    bool decompressed = true;
    HasDecompressedMedia(renderClass, &decompressed);
    if (decompressed)
        return VSM_S_ALREADY_DECOMPRESSED;
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering)
        return VSM_E_OBJECT_NOT_FOUND;

    // The codec needs both formats; without either nothing can be decoded.
    CVsmMediaFormat* compressedFormat = nullptr;
    CVsmMediaFormat* decompressedFormat = nullptr;
    int32_t whole = -1;
    rendering->GetMediaFormatCopy(ASSET_COMPRESSED_REND_STATE, &compressedFormat, &whole);
    whole = -1;
    rendering->GetMediaFormatCopy(ASSET_DECOMPRESSED_REND_STATE, &decompressedFormat, &whole);
    const struct Release {
        CVsmMediaFormat*& first;
        CVsmMediaFormat*& second;
        ~Release() {
            CVsmMediaFormat::Delete(first);
            CVsmMediaFormat::Delete(second);
        }
    } releaseFormats{compressedFormat, decompressedFormat};
    if (!compressedFormat || !decompressedFormat)
        return VSM_E_NO_MEDIA_FORMAT;

    RenderParameters* params = nullptr;
    rendering->GetRenderParams(&params);
    if (!params)
        params = NewRenderParameters(RenderParameters::kHeaderSize); // an empty record
    if (!params)
        return VSM_E_OUT_OF_MEMORY;
    const struct ReleaseParams {
        RenderParameters*& params;
        ~ReleaseParams() { DeleteRenderParameters(params); }
    } releaseParams{params};
    PlugInDescriptor plugIn;
    rendering->GetPlugInDesc(&plugIn);

    CId dataKind = CId::NoId();
    GetVesmarIdProperty(PROP_DATA_KIND, &dataKind);
    CVsmFileLocator source;
    rendering->GetMedia(ASSET_COMPRESSED_REND_STATE, &source);
    CPersistentMemoryBuffer payload(kPayloadGrowth);
    payload << renderClass << GetObjectId() << dataKind << std::string(source.GetPath())
            << std::string(target.GetPath()) << rendering->GetObjectId() << CId(plugIn.id)
            << plugIn.name << plugIn.description << plugIn.version << *params << *compressedFormat
            << *decompressedFormat;
    return pending.Answered(SendRenderRequest(MSG_DECOMPRESS_MEDIA, target, payload));
}

int32_t CVqsAsset::DeleteLocalMedia(RendClassType renderClass, RendStateType state) {
    if (const int32_t result = CheckFolder())
        return result;
    SetModified(true);
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->DeleteLocalMedia(state) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::HasRendering(RendClassType renderClass, bool* out) {
    if (!out)
        return VSM_E_NULL_POINTER;
    *out = GetRendering(renderClass) != nullptr;
    return VSM_OK;
}

int32_t CVqsAsset::RemoveRendering(RendClassType renderClass) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (renderClass == ASSET_UNDEFINED_REND_CLASS)
        return VSM_E_UNDEFINED_RENDERING;
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering)
        return VSM_E_OBJECT_NOT_FOUND;
    const int32_t result = rendering->MarkDeleted();
    if (result == VSM_OK)
        SetModified(true);
    return result;
}

int32_t CVqsAsset::HasCompressedMedia(RendClassType renderClass, bool* out) {
    return HasMediaOfState(renderClass, ASSET_COMPRESSED_REND_STATE, out);
}

int32_t CVqsAsset::HasDecompressedMedia(RendClassType renderClass, bool* out) {
    return HasMediaOfState(renderClass, ASSET_DECOMPRESSED_REND_STATE, out);
}

int32_t CVqsAsset::HasMediaOfState(RendClassType renderClass, RendStateType state, bool* out) {
    if (const int32_t result = CheckFolder())
        return result;
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering) {
        *out = false;
        return VSM_OK;
    }
    return state == ASSET_COMPRESSED_REND_STATE ? rendering->HasCompressedMedia(out)
                                                : rendering->HasDecompressedMedia(out);
}

int32_t CVqsAsset::IsRenderingPending(RendClassType renderClass, bool* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    if (!IsPendingClass(renderClass))
        return VSM_E_UNKNOWN;
    *out = (m_pending & PendingBit(renderClass)) != 0;
    return VSM_OK;
}

int32_t CVqsAsset::Reserved(int32_t) {
    return VSM_OK;
}

int32_t CVqsAsset::OnMediaFileSet(const CVsmFileLocator&) {
    return VSM_OK;
}

int32_t CVqsAsset::CancelRendering(RendClassType renderClass) {
    CCancelRenderingMsg block(GetObjectId(), renderClass);
    const std::optional<int32_t> answer = SendMediaBlock(block, HANDLER_RENDERING, true);
    // Nobody there runs anything for the asset: nothing is left to cancel.
    const int32_t result = answer.value_or(VSM_OK);
    if (result == VSM_OK)
        ClearRenderingPending(renderClass);
    return result;
}

void CVqsAsset::SetUpRenderingLocators() {
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position)) {
        auto* rendering = dynamic_cast<CVqsRendering*>(child);
        if (rendering && !rendering->IsFlaggedDeleted())
            rendering->SetUpDataLocators();
    }
}

bool CVqsAsset::IsValidFileName(const std::string& path) {
    return CCacheServices::IsValidFileName(path);
}

int32_t CVqsAsset::Remove() {
    for (const RendClassType renderClass :
         {ASSET_STANDARD_REND_CLASS, ASSET_PREVIEW_REND_CLASS, ASSET_NO_LOSS_REND_CLASS}) {
        bool pending = false;
        if (const int32_t result = IsRenderingPending(renderClass, &pending))
            return result;
        if (pending) {
            if (const int32_t result = CancelRendering(renderClass))
                return result;
        }
    }
    return CVqsObject::Remove();
}
