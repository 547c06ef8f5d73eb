// Compression, decompression and their cancellation by the control
// application, with the pending bit that allows one request per class at once.
#include "media/VqsAsset.h"

#include "cache/CacheServices.h"
#include "channel/MediaRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmMediaFormat.h"
#include "media/MediaFile.h"
#include "media/VqsAssetShared.h"
#include "media/VqsRendering.h"
#include "persistence/PlugInDescriptor.h"
#include "platform/Files.h"

#include <cstdio>

using vsm::media::CheckNamedFolder;
using vsm::media::IsPendingClass;
using vsm::media::PendingBit;

namespace {

// Growth of the buffer a request's payload is written into.
constexpr int32_t kPayloadGrowth = 8192;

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

int32_t CVqsAsset::CancelRendering(RendClassType renderClass) {
    const std::optional<int32_t> answer = SendCancelRendering(GetObjectId(), renderClass);
    // Nobody there runs anything for the asset: nothing is left to cancel.
    const int32_t result = answer.value_or(VSM_OK);
    if (result == VSM_OK)
        ClearRenderingPending(renderClass);
    return result;
}
