#include "media/VqsRendering.h"

#include "cache/CacheServices.h"
#include "channel/MediaRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/LogScope.h"
#include "foundation/MediaClassId.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmMediaFormat.h"
#include "media/AwaitedRequests.h"
#include "media/MediaFile.h"
#include "media/VqsAsset.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/VqsProject.h"
#include "persistence/DateTimeProperty.h"
#include "persistence/MediaUploadDescriptor.h"
#include "persistence/PlugInDescriptor.h"
#include "platform/CalendarTime.h"
#include "platform/FileTimes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int32_t kFileMedium = 0;
constexpr int32_t kMemoryMedium = 1;
// Growth of the buffer a request's payload is written into.
constexpr int32_t kRequestGrowth = 8192;

int32_t LocatorProperty(RendStateType state) {
    return state == ASSET_COMPRESSED_REND_STATE ? PROP_DATA_LOCATOR_COMPRESSED
                                                : PROP_DATA_LOCATOR_DECOMPRESSED;
}

int32_t FormatProperty(RendStateType state) {
    return state == ASSET_COMPRESSED_REND_STATE ? PROP_MEDIA_FORMAT_COMPRESSED
                                                : PROP_MEDIA_FORMAT_DECOMPRESSED;
}

// "month//day//year hour:minute:second" with the year as stored.
std::string LogTime(const struct tm& time) {
    return std::to_string(time.tm_mon + 1) + "//" + std::to_string(time.tm_mday) + "//" +
           std::to_string(time.tm_year) + " " + std::to_string(time.tm_hour) + ":" +
           std::to_string(time.tm_min) + ":" + std::to_string(time.tm_sec);
}

// Copies the first bytes of a format's image into another format: the kind,
// the value and as much kind data as both hold. The target keeps its own
// length, which says what its memory holds.
void CopyFormatPrefix(const CVsmMediaFormat& from, CVsmMediaFormat& to, uint32_t bytes) {
    constexpr uint32_t kKindEnd = 60;
    constexpr uint32_t kHeader = CVsmMediaFormat::kFormatHeaderSize;
    if (bytes >= kKindEnd)
        to.SetDataKind(from.GetDataKind());
    if (bytes >= kHeader)
        to.SetValue(from.GetValue());
    if (bytes <= kHeader)
        return;
    const uint32_t data = std::min({bytes - kHeader, from.GetKindDataSize(), to.GetKindDataSize()});
    if (data > 0)
        std::memcpy(to.GetKindData(), from.GetKindData(), data);
}

bool SameSecond(const struct tm& a, const struct tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour &&
           a.tm_mday == b.tm_mday && a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

// Whether a request's target holds what a download wrote: a file that is
// there and not empty, or for empty media a file that is there.
bool HoldsMedia(const std::string& path, bool emptyMedia) {
    const auto status = vsm::platform::fileStatus(path);
    return status && (status->size > 0 || emptyMedia);
}

// Moves the file to the path, copying it when the path is on another volume.
bool MoveFile(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error)
        return true;
    error.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return false;
    std::filesystem::remove(from, error);
    return true;
}

// A downloaded file whose size is not the one the rendering's record gives (a
// copy cut or grown on the server, listed there at its own size) is not this
// media: it is removed, so that nothing under the media's name passes for it.
// A record without a size gives nothing to hold the file to.
int32_t RefuseSizeOtherThanRecorded(const std::string& path, int32_t recorded) {
    const auto found = vsm::platform::fileStatus(path);
    if (recorded <= 0 || !found || !found->isRegularFile ||
        found->size == static_cast<uint64_t>(recorded))
        return VSM_OK;
    VSM_LOG(LOG_LEVEL_ERROR, "Downloaded media refused: " << found->size
                                                          << " bytes where its record gives "
                                                          << recorded << ": " << path);
    std::remove(path.c_str());
    return found->size < static_cast<uint64_t>(recorded) ? VSM_E_NOT_ENOUGH_DATA : VSM_E_MORE_DATA;
}

} // namespace

CVqsRendering::~CVqsRendering() {
    // Its download requests wait for nothing any more.
    vsm::media::CountAwaitedRequests(-static_cast<int64_t>(m_downloadTargets.size()));
    if (auto* asset = dynamic_cast<CVqsAsset*>(GetParent()))
        asset->SkipDestroyedRendering(this);
}

CId CVqsRendering::GetClassId() {
    return INTERNAL_CLSID_VESMAR_RENDERING;
}

int32_t CVqsRendering::CheckFolder() {
    auto* project = dynamic_cast<CVqsProject*>(GetRoot());
    return project && project->HasProjectFolder() ? VSM_OK : VSM_E_NO_CACHE_FOLDER;
}

int32_t CVqsRendering::CheckMediaCall(Liveness liveness,
                                      std::initializer_list<const void*> required) {
    if (const int32_t result = CheckFolder())
        return result;
    if (liveness == kLiveOnly) {
        if (const int32_t result = CheckLive())
            return result;
    }
    for (const void* pointer : required) {
        if (!pointer)
            return VSM_E_NULL_POINTER;
    }
    return VSM_OK;
}

int32_t CVqsRendering::CheckLive() {
    bool deleted = false;
    if (const int32_t result = IsDeleted(&deleted))
        return result;
    return deleted ? VSM_E_OBJECT_DELETED : VSM_OK;
}

DataLocator CVqsRendering::GetLocator(RendStateType state, bool* present) {
    DataLocator locator; // stamped now, as a missing locator reads
    const int32_t result = CPersistent::GetDataLocatorProperty(LocatorProperty(state), &locator);
    if (present)
        *present = result == VSM_OK;
    return locator;
}

void CVqsRendering::SetLocator(RendStateType state, const DataLocator& locator) {
    DataLocator stored = locator;
    stored.data = nullptr; // memory media's bytes live in their locator file only
    CPersistent::SetDataLocatorProperty(LocatorProperty(state), stored);
}

DataLocator CVqsRendering::EmptyLocator(const struct tm& time) {
    DataLocator locator;
    locator.modificationTime = time;
    return locator;
}

struct tm CVqsRendering::AssetMediaDate() {
    struct tm date = ::CurrentUtcTime();
    if (auto* asset = dynamic_cast<CVqsAsset*>(GetParent()))
        asset->GetMediaDate(&date, false);
    return date;
}

int32_t CVqsRendering::GetMediaState() {
    int32_t state = 0;
    CPersistent::GetInt32Property(PROP_MEDIA_STATE, &state);
    return state;
}

int32_t CVqsRendering::SetClass(RendClassType renderClass, bool markModified) {
    if (markModified)
        SetModified(true);
    CPersistent::SetInt32Property(PROP_REND_CLASS, renderClass);
    return VSM_OK;
}

RendClassType CVqsRendering::GetClass() {
    int32_t renderClass = ASSET_UNDEFINED_REND_CLASS;
    CPersistent::GetInt32Property(PROP_REND_CLASS, &renderClass);
    return renderClass;
}

CId CVqsRendering::GetMediaId() {
    CId id = CId::NoId();
    CPersistent::GetVesmarIdProperty(PROP_MEDIA_ID, &id);
    return id;
}

int32_t CVqsRendering::IsMediaLocal(RendStateType state, bool* out) {
    if (const int32_t result = CheckMediaCall(kLiveOnly, {out}))
        return result;
    bool present = false;
    DataLocator locator = GetLocator(state, &present);
    if (!present) {
        if (auto* asset = dynamic_cast<CVqsAsset*>(GetParent()))
            asset->CPersistent::GetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME,
                                                    &locator.modificationTime);
    }
    IObjectServices* services = GetObjectServices();
    if (services && !services->HasNoReceivedMedia())
        services->WriteReceivedMedia();
    const CId id = GetObjectId();
    *out = CCacheServices::HasLocator(id, locator.modificationTime, state);
    if (!*out && locator.medium == kMemoryMedium)
        *out = CCacheServices::HasPostLocator(id, locator.modificationTime);
    return VSM_OK;
}

int32_t CVqsRendering::SetMediaRam(RendStateType state, const void* data, int32_t size,
                                   bool markModified) {
    if (const int32_t result = CheckFolder())
        return result;
    if (size < 0)
        return VSM_E_ARGUMENT;
    if (markModified) {
        SetModified(true);
        CPersistent::SetInt32Property(PROP_MEDIA_STATE, state);
    }
    DataLocator locator = GetLocator(state);
    locator.medium = kMemoryMedium;
    locator.size = size;
    const CId id = GetObjectId();
    if (!GetMediaId())
        CPersistent::SetVesmarIdProperty(PROP_MEDIA_ID, CId());
    CCacheServices::DeleteLocatorFile(id, locator.modificationTime, state, false);
    CCacheServices::DeleteLocatorFile(id, locator.modificationTime, state, true);
    if (markModified)
        locator.modificationTime = ::CurrentUtcTime();
    locator.path.SetPath("");
    locator.data = const_cast<void*>(data);
    CCacheServices::WriteLocatorFile(id, locator.modificationTime, locator, state, true);
    SetLocator(state, locator);
    return VSM_OK;
}

int32_t CVqsRendering::SetMediaFile(RendStateType state, const CVsmFileLocator* file,
                                    bool markModified) {
    return SetMediaFileAs(state, file, markModified, false);
}

int32_t CVqsRendering::SetMediaFileAs(RendStateType state, const CVsmFileLocator* file,
                                      bool markModified, bool downloaded) {
    if (const int32_t result = CheckMediaCall(kDeletedToo, {file}))
        return result;
    // Nothing changes unless the file can be the media: a locator of size 0
    // for a missing file would make empty media.
    MediaFileStatus status;
    if (const int32_t refused = CheckMediaFile(*file, status))
        return refused;

    if (markModified) {
        SetModified(true);
        CPersistent::SetInt32Property(PROP_MEDIA_STATE, state);
    }
    DataLocator locator = GetLocator(state);
    locator.path = *file;
    locator.medium = kFileMedium;
    locator.size = static_cast<int32_t>(status.size);
    const CId id = GetObjectId();
    if (!GetMediaId())
        CPersistent::SetVesmarIdProperty(
            PROP_MEDIA_ID, MakeFileMediaId(file->GetPath(), status.size, status.modified));
    CCacheServices::DeleteLocatorFile(id, locator.modificationTime, state, false);

    // A download keeps the time its locator came with: it is the key of the
    // locator file the media is known by.
    if (!downloaded) {
        if (GetClass() == ASSET_SOURCE_REND_CLASS) {
            locator.modificationTime = vsm::platform::utcTime(status.modified);
        } else if (markModified) {
            locator.modificationTime = ::CurrentUtcTime();
            SetLocator(ASSET_DECOMPRESSED_REND_STATE, EmptyLocator(AssetMediaDate()));
        } else {
            locator.modificationTime = AssetMediaDate();
        }
    }
    // A downloaded copy that becomes media by another way (another asset's
    // source, say) is no longer the download's alone to remove.
    if (!downloaded)
        CCacheServices::ClearDownloadedMediaMark(file->GetPath());
    if (!markModified) {
        if (auto* asset = dynamic_cast<CVqsAsset*>(GetParent()))
            asset->OnMediaFileSet(*file);
    }
    CCacheServices::WriteLocatorFile(id, locator.modificationTime, locator, state, false);
    SetLocator(state, locator);
    return VSM_OK;
}

std::string CVqsRendering::GetDownloadTargetPath() const {
    const std::lock_guard lock(m_targetsLock);
    return m_downloadTargets.empty() ? std::string() : m_downloadTargets.back().path;
}

std::vector<std::string> CVqsRendering::GetDownloadTargets() const {
    const std::lock_guard lock(m_targetsLock);
    std::vector<std::string> targets;
    for (const DownloadTarget& target : m_downloadTargets)
        targets.push_back(target.path);
    return targets;
}

size_t CVqsRendering::CountDownloadTargets() const {
    const std::lock_guard lock(m_targetsLock);
    return m_downloadTargets.size();
}

std::string CVqsRendering::TakeArrivedDownloadTarget(bool emptyMedia) {
    return TakeDownloadTarget(true, emptyMedia);
}

void CVqsRendering::ForgetDownloadTargets() {
    const std::lock_guard lock(m_targetsLock);
    vsm::media::CountAwaitedRequests(-static_cast<int64_t>(m_downloadTargets.size()));
    m_downloadTargets.clear();
}

std::string CVqsRendering::TakeFailedDownloadTarget() {
    return TakeDownloadTarget(false, false);
}

std::string CVqsRendering::TakeDownloadTarget(bool arrived, bool emptyMedia) {
    const std::lock_guard lock(m_targetsLock);
    if (m_downloadTargets.empty())
        return std::string();
    auto taken = std::find_if(m_downloadTargets.begin(), m_downloadTargets.end(),
                              [&](const DownloadTarget& target) {
                                  return HoldsMedia(target.path, emptyMedia) == arrived;
                              });
    // A finished download that left nothing in any target (an answer sent
    // twice, or before its media arrived) is none of theirs: taking an empty
    // target would give the rendering an empty file for media and leave that
    // request's own answer nothing to take.
    if (taken == m_downloadTargets.end() && arrived)
        return std::string();
    if (taken == m_downloadTargets.end())
        taken = m_downloadTargets.begin();
    std::string path = std::move(taken->path);
    m_downloadTargets.erase(taken);
    vsm::media::CountAwaitedRequests(-1);
    return path;
}

// Downloaded memory media is a locator file exactly as another user posted it,
// in the target its request named (arrived); it is taken when it is the media
// the rendering's record gives, into the rendering's locator file of the
// current cache (current) when the cache has moved since. Any other is
// removed: text of another medium could plant a file path for the rendering,
// and memory media of another size or time would pass for this media or leave
// the rendering answering for bytes it does not hold. Nothing there is a
// failed download.
int32_t CVqsRendering::TakeDownloadedMemoryMedia(const std::string& arrived,
                                                 const std::string& current, RendStateType state) {
    {
        std::ifstream in(arrived, std::ios::binary);
        if (!in)
            return VSM_E_FILE_NOT_FOUND;
        if (const int32_t refused = CheckMemoryMediaFromOthers(in, state)) {
            in.close();
            VSM_LOG(LOG_LEVEL_ERROR, "Downloaded memory media refused: " << arrived);
            std::remove(arrived.c_str());
            return refused;
        }
    }
    if (arrived == current)
        return VSM_OK;
    if (VsmFailed(CCacheServices::CreateCacheFoldersFor(current)) || !MoveFile(arrived, current)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Downloaded memory media not moved into the cache: " << arrived);
        return VSM_E_FILE_NOT_FOUND;
    }
    return VSM_OK;
}

int32_t CVqsRendering::CheckMemoryMediaFromOthers(std::istream& text, RendStateType state) {
    DataLocator arrived;
    if (const int32_t refused = CCacheServices::ReadMemoryMediaLocator(text, &arrived)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Memory media refused, not memory media, for rendering "
                                     << GetObjectId().ToString());
        return refused;
    }
    bool present = false;
    const DataLocator recorded = GetLocator(state, &present);
    // Media recorded as a file is downloaded as one: bytes sent inline for it
    // would pass for that file's media and keep it from ever being fetched.
    if (!present || recorded.medium != kMemoryMedium) {
        VSM_LOG(LOG_LEVEL_ERROR, "Memory media refused for rendering "
                                     << GetObjectId().ToString()
                                     << ", whose record gives no memory media");
        return VSM_E_INCOMPATIBLE_MEDIA;
    }
    if (arrived.size != recorded.size) {
        VSM_LOG(LOG_LEVEL_ERROR, "Memory media refused for rendering "
                                     << GetObjectId().ToString() << ": " << arrived.size
                                     << " bytes where its record gives " << recorded.size);
        return arrived.size < recorded.size ? VSM_E_NOT_ENOUGH_DATA : VSM_E_MORE_DATA;
    }
    if (!SameSecond(arrived.modificationTime, recorded.modificationTime)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Memory media refused for rendering "
                                     << GetObjectId().ToString() << ": media of "
                                     << LogTime(arrived.modificationTime)
                                     << " where its record gives "
                                     << LogTime(recorded.modificationTime));
        return VSM_E_INCOMPATIBLE_MEDIA;
    }
    return VSM_OK;
}

int32_t CVqsRendering::UpdateLocator(RendStateType state) {
    CLogScope scope(LOG_SOURCE_RNDR, "CVqsRendering::UpdateLocator");
    const DataLocator locator = GetLocator(state);
    // The answer settles the request whose target the media reached, whatever
    // becomes of it, and is judged by that target. Empty file media leaves
    // its target as it was made, and counts as arrived.
    const std::string target =
        TakeArrivedDownloadTarget(locator.medium == kFileMedium && locator.size == 0);
    if (const int32_t result = CheckFolder())
        return result;
    if (locator.medium == kMemoryMedium) {
        // Memory media arrives in its locator file, which its request named;
        // media already here is reported without a request, in the current
        // cache.
        const std::string current =
            CCacheServices::MakeLocatorPath(GetObjectId(), locator.modificationTime, state);
        // The newer layout keeps the user's own memory media in a locator
        // file of its own, which is its own user's, not another's to judge.
        if (target.empty() && !CCacheServices::PathExists(current) &&
            CCacheServices::HasPostLocator(GetObjectId(), locator.modificationTime))
            return VSM_OK;
        return TakeDownloadedMemoryMedia(target.empty() ? current : target, current, state);
    }
    if (locator.medium != kFileMedium)
        return VSM_E_UNKNOWN;
    // No request waits: there is nothing to take.
    if (target.empty())
        return VSM_E_FILE_NOT_FOUND;
    if (const int32_t refused = RefuseSizeOtherThanRecorded(target, locator.size))
        return refused;
    // Media now, not a target a later start takes for one left unfilled.
    CCacheServices::ClearPendingTarget(target);
    const CVsmFileLocator file(target.c_str());
    if (const int32_t result = SetMediaFileAs(state, &file, false, true))
        return result;
    if (IsCacheDownloadTarget(target, state))
        CCacheServices::MarkDownloadedMedia(target, GetObjectId(), state);
    RemoveSupersededDownload(locator.path.GetPath(), target, state);
    return VSM_OK;
}

bool CVqsRendering::IsCacheDownloadTarget(const std::string& path, RendStateType state) {
    // The folder does not depend on the name.
    const std::string named =
        CCacheServices::MakeMediaPath("media", GetClass(), state, true).GetPath();
    const auto folderOf = [](const std::string& file) {
        return file.substr(0, file.rfind('/') + 1);
    };
    return !named.empty() && folderOf(named) == folderOf(path) &&
           CCacheServices::IsFileInCache(path);
}

void CVqsRendering::RemoveSupersededDownload(const std::string& earlier, const std::string& taken,
                                             RendStateType state) {
    if (earlier.empty() || earlier == taken ||
        !CCacheServices::IsDownloadedMediaOf(earlier, GetObjectId(), state) ||
        !CCacheServices::IsFileInCache(earlier))
        return;
    // A compression or decompression of the asset may be reading it.
    auto* asset = dynamic_cast<CVqsAsset*>(GetParent());
    if (!asset || asset->GetPendingWord() != 0)
        return;
    if (std::remove(earlier.c_str()) == 0)
        VSM_LOG(LOG_LEVEL_INFO, "Removed the copy a new download replaced: " << earlier);
}

int32_t CVqsRendering::GetMedia(RendStateType state, CVsmFileLocator* out) {
    if (const int32_t result = CheckMediaCall(kLiveOnly, {out}))
        return result;
    const DataLocator locator = GetLocator(state);
    *out = locator.medium == kFileMedium ? locator.path : CVsmFileLocator();
    return VSM_OK;
}

int32_t CVqsRendering::GetMediaCopy(RendStateType state, void** data, int32_t* ioSize) {
    if (const int32_t result = CheckMediaCall(kLiveOnly, {data, ioSize}))
        return result;
    const DataLocator locator = GetLocator(state);
    if (*ioSize != locator.size) {
        *ioSize = locator.size;
        return VSM_E_INCOMPATIBLE_MEDIA;
    }
    *data = nullptr;
    *ioSize = 0;
    const CId id = GetObjectId();
    DataLocator cached;
    int32_t result = CCacheServices::ReadLocatorFile(id, locator.modificationTime, &cached, state);
    if (VsmFailed(result))
        result = CCacheServices::ReadPostLocatorFile(id, locator.modificationTime, &cached);
    if (VsmFailed(result))
        return result;
    // File media has no bytes in its locator file.
    *data = cached.data;
    *ioSize = cached.data ? cached.size : 0;
    return VSM_OK;
}

int32_t CVqsRendering::GetMediaSize(RendStateType state, int32_t* out) {
    if (const int32_t result = CheckMediaCall(kLiveOnly, {out}))
        return result;
    *out = GetLocator(state).size;
    return VSM_OK;
}

int32_t CVqsRendering::GetMediaDate(struct tm* out, bool local) {
    if (const int32_t result = CheckMediaCall(kLiveOnly, {out}))
        return result;
    const struct tm stored = GetLocator(ASSET_DECOMPRESSED_REND_STATE).modificationTime;
    if (!local) {
        *out = stored;
        return VSM_OK;
    }
    const auto converted = vsm::platform::localTimeOfUtc(stored);
    if (!converted)
        return VSM_E_ARGUMENT;
    *out = *converted;
    return VSM_OK;
}

int32_t CVqsRendering::SetMediaFormat(RendStateType state, const CVsmMediaFormat* format,
                                      bool markModified) {
    if (const int32_t result = CheckMediaCall(kDeletedToo, {format}))
        return result;
    if (markModified)
        SetModified(true);
    return CPersistent::SetMediaFormatProperty(FormatProperty(state), format);
}

int32_t CVqsRendering::GetMediaFormat(RendStateType state, CVsmMediaFormat* out,
                                      int32_t* ioLength) {
    if (const int32_t result = CheckLive())
        return result;
    CVsmMediaFormat* format = nullptr;
    CPersistent::GetMediaFormatProperty(FormatProperty(state), &format);
    const struct Release {
        CVsmMediaFormat*& format;
        ~Release() { CVsmMediaFormat::Delete(format); }
    } release{format};
    if (!out || !ioLength)
        return VSM_E_NULL_POINTER;
    if (!format)
        return VSM_E_NO_MEDIA_FORMAT;
    if (*ioLength < 0)
        return VSM_E_ARGUMENT;
    const auto length = static_cast<int32_t>(format->GetLength());
    const int32_t asked = *ioLength;
    if (asked > length) {
        *ioLength = length;
        const bool bareSource = GetClass() == ASSET_SOURCE_REND_CLASS &&
                                format->GetLength() == CVsmMediaFormat::kFormatHeaderSize;
        return bareSource ? VSM_E_NO_MEDIA_FORMAT : VSM_E_NOT_ENOUGH_DATA;
    }
    CopyFormatPrefix(*format, *out, static_cast<uint32_t>(asked));
    if (asked == length)
        return VSM_OK;
    *ioLength = length;
    return VSM_E_MORE_DATA;
}

int32_t CVqsRendering::GetMediaFormatCopy(RendStateType state, CVsmMediaFormat** out,
                                          int32_t* ioLength) {
    if (const int32_t result = CheckMediaCall(kLiveOnly, {out, ioLength}))
        return result;
    CVsmMediaFormat* format = nullptr;
    CPersistent::GetMediaFormatProperty(FormatProperty(state), &format);
    const struct Release {
        CVsmMediaFormat*& format;
        ~Release() { CVsmMediaFormat::Delete(format); }
    } release{format};
    if (!format)
        return VSM_E_NO_MEDIA_FORMAT;
    const auto length = static_cast<int32_t>(format->GetLength());
    if (*ioLength < 0)
        *ioLength = length;
    const int32_t asked = *ioLength;
    if (asked > length) {
        *ioLength = length;
        return VSM_E_NOT_ENOUGH_DATA;
    }
    if (asked == length) {
        *out = CVsmMediaFormat::Copy(format);
        return *out ? VSM_OK : VSM_E_OUT_OF_MEMORY;
    }
    // A block of the bytes asked for, its length saying no more than that.
    if (asked < static_cast<int32_t>(CVsmMediaFormat::kFormatHeaderSize))
        return VSM_E_ARGUMENT; // no format is shorter than its header
    *out = CVsmMediaFormat::New(static_cast<uint32_t>(asked));
    if (!*out)
        return VSM_E_OUT_OF_MEMORY;
    CopyFormatPrefix(*format, **out, static_cast<uint32_t>(asked));
    *ioLength = length;
    return VSM_E_MORE_DATA;
}

int32_t CVqsRendering::RequestDownload(const MediaDownloadRequest& request) {
    if (const int32_t result = CheckMediaCall(kLiveOnly))
        return result;
    if (CCacheServices::GetCacheRoot().IsEmpty())
        return VSM_E_NO_CACHE_FOLDER;
    int32_t renderClass = ASSET_UNDEFINED_REND_CLASS;
    GetInt32Property(PROP_REND_CLASS, &renderClass);
    if (request.targetPath.empty() || request.targetPath.size() >= CVsmFileLocator::kCapacity)
        return VSM_E_FILE_NAME;
    const size_t slash = request.targetPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : request.targetPath.substr(0, slash + 1);
    int32_t needed = 0;
    GetMediaSize(renderClass == ASSET_SOURCE_REND_CLASS ? ASSET_DECOMPRESSED_REND_STATE
                                                        : ASSET_COMPRESSED_REND_STATE,
                 &needed);
    if (CCacheServices::GetFreeDiskSpace(CVsmFileLocator(folder.c_str())) <
        static_cast<uint64_t>(needed))
        return VSM_E_DISK_SPACE;

    // The control application writes into the folder; the cache's own are made
    // as they are needed.
    CCacheServices::CreateCacheFoldersFor(request.targetPath);
    CPersistentMemoryBuffer payload(kRequestGrowth);
    payload << request.assetId << request.renderingId << request.mediaId << request.renderClass
            << request.targetPath << request.cacheFileName;
    // A request the store could not hold whole would name another file.
    if (payload.IsFailed())
        return VSM_E_OUT_OF_MEMORY;
    // The target is waited for before the request goes: its answer may be
    // taken on the services' thread before the send returns here.
    uint64_t number = 0;
    {
        const std::lock_guard lock(m_targetsLock);
        number = ++m_lastDownload;
        m_downloadTargets.push_back({number, request.targetPath});
        vsm::media::CountAwaitedRequests(1);
    }
    const std::optional<int32_t> answer =
        SendMediaRequest(MSG_REQUEST_MEDIA, HANDLER_SERVER_COMMUNICATION, payload, false);
    // Sent without waiting for the control application's answer, so the only
    // code besides VSM_OK is VSM_E_OUT_OF_MEMORY, for a block that could not be
    // made; without a messenger nobody will fetch it. No answer comes: this
    // request's target is no longer waited for, the earlier ones still are.
    const int32_t result = answer ? *answer : VSM_E_NO_MESSENGER;
    if (result != VSM_OK) {
        const std::lock_guard lock(m_targetsLock);
        vsm::media::CountAwaitedRequests(-static_cast<int64_t>(
            std::erase_if(m_downloadTargets,
                          [&](const DownloadTarget& target) { return target.request == number; })));
    }
    return result;
}

int32_t CVqsRendering::DeleteLocalMedia(RendStateType state) {
    CLogScope scope(LOG_SOURCE_RNDR, "CVqsRendering::DeleteLocalMedia");
    if (const int32_t result = CheckFolder())
        return result;
    const DataLocator locator = GetLocator(state);
    if (locator.medium == kFileMedium && !locator.path.IsEmpty()) {
        if (locator.path.IsCut())
            return VSM_E_FILE_NAME;
        if (std::remove(locator.path.GetPath()) != 0) {
            const int error = errno;
            VSM_LOG(LOG_LEVEL_ERROR, "Error calling remove: " << error);
            VSM_LOG(LOG_LEVEL_ERROR, locator.path.GetPath());
            return VSM_E_FILE_DELETE;
        }
    }
    CCacheServices::DeleteLocatorFile(GetObjectId(), locator.modificationTime, state, false);
    SetLocator(state, EmptyLocator(::CurrentUtcTime()));
    return VSM_OK;
}

int32_t CVqsRendering::DeleteCacheFile(RendStateType state) {
    CLogScope scope(LOG_SOURCE_RNDR, "CVqsRendering::DeleteCacheFile");
    if (const int32_t result = CheckFolder())
        return result;
    const DataLocator locator = GetLocator(state);
    CCacheServices::DeleteLocatorFile(GetObjectId(), locator.modificationTime, state, false);
    SetLocator(state, EmptyLocator(::CurrentUtcTime()));
    VSM_LOG(LOG_LEVEL_INFO, "Deleting cache (locator) file:" << locator.path.GetPath());
    return VSM_OK;
}

int32_t CVqsRendering::HasCompressedMedia(bool* out) {
    return HasMediaOfState(ASSET_COMPRESSED_REND_STATE, out);
}

int32_t CVqsRendering::HasDecompressedMedia(bool* out) {
    return HasMediaOfState(ASSET_DECOMPRESSED_REND_STATE, out);
}

int32_t CVqsRendering::HasMediaOfState(RendStateType state, bool* out) {
    if (const int32_t result = CheckMediaCall(kLiveOnly, {out}))
        return result;
    *out = CCacheServices::HasLocator(GetObjectId(), GetLocator(state).modificationTime, state);
    return VSM_OK;
}

int32_t CVqsRendering::SetRenderParams(const RenderParameters* params, bool markModified) {
    if (!params)
        return VSM_E_NULL_POINTER;
    if (markModified)
        SetModified(true);
    CPersistent::SetRndrParamsProperty(PROP_RENDER_PARAMS, params);
    return VSM_OK;
}

int32_t CVqsRendering::GetRenderParams(RenderParameters** out) {
    CLogScope scope(LOG_SOURCE_RNDR, "CVqsRendering::GetRenderParams");
    if (const int32_t result = CheckLive())
        return result;
    if (!out)
        return VSM_E_NULL_POINTER;
    if (*out)
        VSM_LOG(LOG_LEVEL_ERROR, "WARNING! Possible Memory Leak!");
    return CPersistent::GetRndrParamsProperty(PROP_RENDER_PARAMS, out);
}

int32_t CVqsRendering::SetPlugInDesc(const PlugInDescriptor& desc, bool markModified) {
    if (markModified)
        SetModified(true);
    CPersistent::SetPlugInDescProperty(PROP_PLUGIN_DESC, desc);
    return VSM_OK;
}

int32_t CVqsRendering::GetPlugInDesc(PlugInDescriptor* out) {
    if (const int32_t result = CheckLive())
        return result;
    if (!out)
        return VSM_E_NULL_POINTER;
    return CPersistent::GetPlugInDescProperty(PROP_PLUGIN_DESC, out);
}

int32_t CVqsRendering::GetMediaFilePath(std::string* out) {
    if (const int32_t result = CheckMediaCall(kDeletedToo, {out}))
        return result;
    const RendStateType state = GetClass() == ASSET_SOURCE_REND_CLASS
                                    ? ASSET_DECOMPRESSED_REND_STATE
                                    : ASSET_COMPRESSED_REND_STATE;
    const DataLocator locator = GetLocator(state);
    if (locator.medium == kFileMedium) {
        *out = locator.path.GetPath();
        return VSM_OK;
    }
    const CId id = GetObjectId();
    if (CCacheServices::HasLocator(id, locator.modificationTime, state))
        *out = CCacheServices::MakeLocatorPath(id, locator.modificationTime, state);
    else if (CCacheServices::HasPostLocator(id, locator.modificationTime))
        *out = CCacheServices::MakePostLocatorPath(id, locator.modificationTime);
    else
        return VSM_E_LOCATOR_NOT_FOUND;
    return VSM_OK;
}

RendStateType CVqsRendering::GetReceivedMediaState() {
    return GetClass() == ASSET_SOURCE_REND_CLASS ? ASSET_DECOMPRESSED_REND_STATE
                                                 : ASSET_COMPRESSED_REND_STATE;
}

std::string CVqsRendering::GetReceivedMediaPath() {
    const RendStateType state = GetReceivedMediaState();
    bool present = false;
    DataLocator locator = GetLocator(state, &present);
    // Keyed as IsMediaLocal keys its question; without a time of its own
    // or its asset's, no key holds from one moment to the next.
    if (!present) {
        auto* asset = dynamic_cast<CVqsAsset*>(GetParent());
        if (!asset)
            return std::string();
        asset->CPersistent::GetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME,
                                                &locator.modificationTime);
    }
    return CCacheServices::MakeLocatorPath(GetObjectId(), locator.modificationTime, state);
}

void CVqsRendering::PostLoad() {
    CVqsObject::PostLoad();
    SetUpDataLocators();
}

void CVqsRendering::SetUpDataLocators() {
    CLogScope scope(LOG_SOURCE_RNDR, "CVqsRendering::SetUpDataLocators");
    const CId id = GetObjectId();
    for (const RendStateType state : {ASSET_COMPRESSED_REND_STATE, ASSET_DECOMPRESSED_REND_STATE}) {
        if (state == ASSET_COMPRESSED_REND_STATE && GetClass() == ASSET_SOURCE_REND_CLASS)
            continue; // source media is never compressed
        const DataLocator downloaded = GetLocator(state);
        DataLocator cached;
        if (VsmFailed(CCacheServices::ReadLocatorFileWithoutData(id, downloaded.modificationTime,
                                                                 &cached, state)))
            continue;
        // Memory media's locator files come from other users: one of them must
        // not plant a file path here.
        if (cached.medium == downloaded.medium &&
            SameSecond(cached.modificationTime, downloaded.modificationTime)) {
            SetLocator(state, cached);
            continue;
        }
        VSM_LOG(LOG_LEVEL_INFO,
                "Downloaded rendering information differs for rendering Id:" << id.ToString());
        VSM_LOG(LOG_LEVEL_INFO, "Modification Times - Downloaded: "
                                    << LogTime(downloaded.modificationTime) << ", "
                                    << "Cached: " << LogTime(cached.modificationTime));
    }
}

std::unique_ptr<MediaDownloadRequest>
CVqsRendering::CreateDownloadRequest(const CId& assetId, const CVsmFileLocator* target) {
    if (CheckFolder())
        return nullptr;
    const RendStateType state = GetMediaState();
    const DataLocator locator = GetLocator(state);
    auto request = std::make_unique<MediaDownloadRequest>();
    if (locator.medium == kMemoryMedium) {
        // Memory media arrives as the locator file that holds it.
        request->targetPath =
            CCacheServices::MakeLocatorPath(GetObjectId(), locator.modificationTime, state);
    } else if (target) {
        request->targetPath = target->GetPath();
    }
    request->assetId = assetId;
    request->renderingId = GetObjectId();
    request->mediaId = GetMediaId();
    request->renderClass = GetClass();
    if (IObjectServices* services = GetObjectServices())
        request->cacheFileName = services->MakeCacheFileName(request->renderingId);
    return request;
}

void CVqsRendering::PreSave() {
    bool wanted = false;
    bool posted = false;
    GetBoolProperty(PROP_POST_RENDERING, &wanted);
    GetBoolProperty(PROP_MEDIA_POSTED, &posted);
    if (wanted && !posted && VsmSucceeded(SetBoolProperty(PROP_MEDIA_POSTED, true)))
        m_mediaPostDue = true;
    CVqsObject::PreSave();
}

uint32_t CVqsRendering::CleanUpAfterBroadcast() {
    m_mediaPostDue = false;
    return CVqsObject::CleanUpAfterBroadcast();
}

std::unique_ptr<CMediaUploadDescriptor> CVqsRendering::CreateUploadDescriptor() {
    if (CheckFolder())
        return nullptr;
    auto* asset = dynamic_cast<CVqsAsset*>(GetParent());
    if (!asset)
        return nullptr;
    std::string path;
    if (VsmFailed(GetMediaFilePath(&path)))
        return nullptr;
    return std::make_unique<CMediaUploadDescriptor>(asset->GetObjectId(), GetObjectId(),
                                                    GetMediaId(), CLSID_MEDIA, GetClass(), path);
}
