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
#include "media/AwaitedRequests.h"
#include "media/MediaFile.h"
#include "media/VqsAssetShared.h"
#include "media/VqsRendering.h"
#include "persistence/PlugInDescriptor.h"
#include "platform/Files.h"

#include <bit>
#include <cstdio>

using vsm::media::CheckNamedFolder;
using vsm::media::IsPendingClass;
using vsm::media::PendingBit;

namespace {

// Growth of the buffer a request's payload is written into.
constexpr int32_t kPayloadGrowth = 8192;

// A compression or decompression of one class: marks the class pending and
// withdraws its own mark when the scope ends, unless the request was left
// with the control application. The mark is this request's: a mark a later
// request set after a cancellation is not touched.
class PendingRequest {
public:
    PendingRequest(CVqsAsset& asset, RendClassType renderClass)
        : m_asset(asset), m_renderClass(renderClass) {}
    // Covers every early return after Begin. A request refused by MarkRenderingPending never sets
    // m_marked, so the mark of the request that holds the class survives.
    ~PendingRequest() {
        if (m_marked && !m_accepted)
            m_asset.WithdrawRenderingRequest(m_renderClass, m_request);
    }
    // A copy's destructor would withdraw the mark under the same number while the original request
    // is still on its way.
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;

    // Marks the class pending, then checks that the target's volume has room
    // for the source and a tenth more and that the class does not hold media
    // of the wanted state already (a success code then).
    int32_t Begin(RendStateType wanted, uint64_t freeSpace) {
        // Fills m_request with this request's number, by which the later target and withdrawal
        // calls recognise their own mark.
        if (const int32_t result = m_asset.MarkRenderingPending(m_renderClass, &m_request))
            return result;
        m_marked = true;
        // Begins at zero because the query's result is not looked at: if nothing is written,
        // needed is 0 and the space check passes.
        int32_t sourceSize = 0;
        m_asset.GetMediaSize(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &sourceSize);
        // Widened before adding, since the sum can pass the 32-bit range: a source of
        // 2,000,000,000 bytes needs 2,200,000,000. The division drops the remainder, so 1005 bytes
        // need 1105.
        const uint64_t needed = uint64_t(sourceSize) + uint64_t(sourceSize) / 10;
        if (needed > freeSpace)
            return VSM_E_DISK_SPACE;
        const bool compress = wanted == ASSET_COMPRESSED_REND_STATE;
        // Begins as true, so a query that writes nothing ends the request here instead of sending
        // it.
        bool present = true;
        if (compress)
            m_asset.HasCompressedMedia(m_renderClass, &present);
        else
            m_asset.HasDecompressedMedia(m_renderClass, &present);
        // Callers stop on any non-zero result, success codes included. The request was not
        // accepted, so the destructor takes the mark back.
        if (present)
            return compress ? VSM_S_ALREADY_COMPRESSED : VSM_S_ALREADY_DECOMPRESSED;
        return VSM_OK;
    }

    // The target the request made, inside the folder: its outcome must name
    // it. Recorded before the request goes, since the outcome may come first.
    void Target(const std::string& folder, const std::string& path) {
        m_asset.SetRenderingTarget(m_renderClass, m_request, folder, path);
    }

    // The control application answered 0: the mark stays until the outcome.
    int32_t Answered(int32_t answer) {
        // Only 0 keeps the mark. Any other answer, even a positive one, lets the destructor
        // withdraw it.
        m_accepted = answer == VSM_OK;
        return answer;
    }

private:
    CVqsAsset& m_asset;
    RendClassType m_renderClass;
    uint64_t m_request = 0;
    bool m_marked = false;
    bool m_accepted = false;
};

} // namespace

// The pending check comes before the file check, so a class that is already pending gets the
// "already rendering" answer first. A class without a pending bit still gets a number and VSM_OK,
// but neither mark nor record, which makes later target and withdrawal calls for it do nothing.
int32_t CVqsAsset::MarkRenderingPending(RendClassType renderClass, uint64_t* request) {
    // Compression and decompression work on files only.
    const bool fileBased = IsFileBased();
    // The mutex is not recursive: code below reads m_pending directly, as GetPendingWord would
    // lock again and hang.
    const std::lock_guard lock(m_requestsLock);
    if (IsPendingClass(renderClass) && (m_pending & PendingBit(renderClass)))
        return VSM_E_ALREADY_RENDERING;
    if (!fileBased)
        return VSM_E_NOT_SUPPORTED;
    // Counting begins at 1, which leaves 0 free to mean "no request" in CancelRendering.
    const uint64_t number = ++m_lastRequest;
    if (request)
        *request = number;
    if (IsPendingClass(renderClass)) {
        SetPending(m_pending | PendingBit(renderClass));
        // Replaces the whole record. Its path stays empty until SetRenderingTarget fills it, and
        // both target lookups return an empty string meanwhile.
        m_requests[renderClass] = {number, {}, {}};
    }
    return VSM_OK;
}

void CVqsAsset::SetRenderingTarget(RendClassType renderClass, uint64_t request,
                                   const std::string& folder, const std::string& path) {
    const std::lock_guard lock(m_requestsLock);
    const auto found = m_requests.find(renderClass);
    // A request cancelled before it got here finds no record, or one with a later number, and must
    // not write its target into it.
    if (found != m_requests.end() && found->second.number == request)
        found->second = {request, folder, path};
}

void CVqsAsset::WithdrawRenderingRequest(RendClassType renderClass, uint64_t request) {
    const std::lock_guard lock(m_requestsLock);
    const auto found = m_requests.find(renderClass);
    if (found == m_requests.end() || found->second.number != request)
        return;
    // Record and bit go under one lock, so no other thread sees the class pending without its
    // record or the reverse.
    m_requests.erase(found);
    SetPending(m_pending & ~PendingBit(renderClass));
}

// Unlike WithdrawRenderingRequest this compares no number: whichever request holds the class is
// ended. Clearing a class that is not pending changes nothing.
void CVqsAsset::ClearRenderingPending(RendClassType renderClass) {
    const std::lock_guard lock(m_requestsLock);
    if (IsPendingClass(renderClass))
        SetPending(m_pending & ~PendingBit(renderClass));
    m_requests.erase(renderClass);
}

void CVqsAsset::SetPending(uint32_t pending) {
    // Passes on the change in the number of set bits. Going from binary 0100 to 0110 counts +1,
    // going back counts -1, and an unchanged word counts 0. m_pending must therefore still hold
    // the old word here.
    vsm::media::CountAwaitedRequests(std::popcount(pending) - std::popcount(m_pending));
    m_pending = pending;
}

// The word may be out of date once the lock is released. It serves for reporting; whether a new
// request may start is decided inside MarkRenderingPending.
uint32_t CVqsAsset::GetPendingWord() const {
    const std::lock_guard lock(m_requestsLock);
    return m_pending;
}

std::string CVqsAsset::RenderingTarget(RendClassType renderClass, const std::string& path) const {
    std::string folder;
    {
        const std::lock_guard lock(m_requestsLock);
        const auto found = m_requests.find(renderClass);
        if (found == m_requests.end() || found->second.path.empty() || found->second.path != path)
            return {};
        // Copied so that the path can be resolved after the lock is released, when the record may
        // already be gone.
        folder = found->second.folder;
    }
    return vsm::platform::plainFileInside(path, folder);
}

std::string CVqsAsset::PendingRenderingTarget(RendClassType renderClass) const {
    std::string folder;
    std::string path;
    {
        const std::lock_guard lock(m_requestsLock);
        const auto found = m_requests.find(renderClass);
        if (found == m_requests.end() || found->second.path.empty())
            return {};
        folder = found->second.folder;
        path = found->second.path;
    }
    return vsm::platform::plainFileInside(path, folder);
}

int32_t CVqsAsset::SendRenderRequest(int32_t code, const CVsmFileLocator& target,
                                     const CPersistentMemoryBuffer& payload) {
    const std::optional<int32_t> answer = SendMediaRequest(code, HANDLER_RENDERING, payload, true);
    // A missing answer and any non-zero answer are treated alike, because the file was created by
    // ClaimTarget before the send.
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
    // Declared ahead of all the steps that can fail after marking, so each return below gives the
    // class free again.
    PendingRequest pending(*this, renderClass);
    if (const int32_t result =
            pending.Begin(ASSET_COMPRESSED_REND_STATE, CCacheServices::GetCacheFreeDiskSpace()))
        return result;

    // Preset so that the payload carries a defined id even when the property call writes nothing.
    CId dataKind = CId::NoId();
    GetVesmarIdProperty(PROP_DATA_KIND, &dataKind);
    CVsmFileLocator source;
    GetMedia(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE, &source);
    const std::string sourceName = GetSourceFileName();
    const std::string folder = CCacheServices::GetCacheRoot().GetPath();
    CVsmFileLocator target;
    // From here an empty file exists, and only SendRenderRequest removes it. A return added
    // between the two would leave it behind.
    if (const int32_t refused = ClaimTarget(
            [&] {
                return CCacheServices::MakeMediaPath(sourceName, renderClass,
                                                     ASSET_COMPRESSED_REND_STATE, false);
            },
            target))
        return refused;
    pending.Target(folder, target.GetPath());
    CPersistentMemoryBuffer payload(kPayloadGrowth);
    payload << renderClass << GetObjectId() << dataKind << std::string(source.GetPath())
            << std::string(target.GetPath());
    return pending.Answered(SendRenderRequest(MSG_COMPRESS_MEDIA, target, payload));
}

int32_t CVqsAsset::DecompressMedia(RendClassType renderClass) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    const std::string sourceName = GetSourceFileName();
    return Decompress(renderClass, CCacheServices::GetCacheFreeDiskSpace(),
                      CCacheServices::GetCacheRoot().GetPath(), [&] {
                          return CCacheServices::MakeMediaPath(
                              sourceName, renderClass, ASSET_DECOMPRESSED_REND_STATE, false);
                      });
}

int32_t CVqsAsset::DecompressMediaToLocator(RendClassType renderClass,
                                            const CVsmFileLocator* folder) {
    if (const int32_t result = CheckRequestFolder())
        return result;
    // Must stay ahead of the lines below, which dereference folder.
    if (const int32_t result = CheckNamedFolder(folder))
        return result;
    const std::string sourceName = GetSourceFileName();
    // Free space is measured for the named folder, not for the cache, since the output is written
    // there.
    return Decompress(renderClass, CCacheServices::GetFreeDiskSpace(*folder), folder->GetPath(),
                      [&] {
                          return CCacheServices::MakeMediaPathIn(sourceName, *folder, renderClass,
                                                                 ASSET_DECOMPRESSED_REND_STATE);
                      });
}

int32_t CVqsAsset::ClaimTarget(const std::function<CVsmFileLocator()>& makeName,
                               CVsmFileLocator& target) {
    const int32_t refused = ClaimEmptyTarget(makeName, target);
    // These four results pass through unchanged; every other one becomes VSM_E_UNKNOWN, so callers
    // meet a fixed set of codes.
    if (refused == VSM_OK || refused == VSM_E_FILE_NAME || refused == VSM_E_MEDIA_WRITE ||
        refused == VSM_E_DISK_SPACE)
        return refused;
    return VSM_E_UNKNOWN;
}

int32_t CVqsAsset::Decompress(RendClassType renderClass, uint64_t freeSpace,
                              const std::string& folder,
                              const std::function<CVsmFileLocator()>& makeTarget) {
    PendingRequest pending(*this, renderClass);
    if (const int32_t result = pending.Begin(ASSET_DECOMPRESSED_REND_STATE, freeSpace))
        return result;
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering)
        return VSM_E_OBJECT_NOT_FOUND;

    // The codec needs both formats; without either nothing can be decoded.
    CVsmMediaFormat* compressedFormat = nullptr;
    CVsmMediaFormat* decompressedFormat = nullptr;
    int32_t whole = -1;
    rendering->GetMediaFormatCopy(ASSET_COMPRESSED_REND_STATE, &compressedFormat, &whole);
    // The length is an in-out argument, so it is set again in case the first call changed it.
    whole = -1;
    rendering->GetMediaFormatCopy(ASSET_DECOMPRESSED_REND_STATE, &decompressedFormat, &whole);
    // Holds references to the two pointers and frees them on every return below, also when only
    // one format was obtained.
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
    // The payload dereferences params, so a rendering without parameters sends a header-only
    // record instead.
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
    CVsmFileLocator target;
    // Claimed after all the checks that can refuse, so that none of them leaves an empty file.
    if (const int32_t refused = ClaimTarget(makeTarget, target))
        return refused;
    pending.Target(folder, target.GetPath());
    CPersistentMemoryBuffer payload(kPayloadGrowth);
    // The first five fields match those of a compression, except that the source path is the
    // rendering's compressed media. The order of the fields is part of the message and cannot
    // change on this side alone.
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
    *out = (GetPendingWord() & PendingBit(renderClass)) != 0;
    return VSM_OK;
}

int32_t CVqsAsset::CancelRendering(RendClassType renderClass) {
    // The request the cancellation reaches, as it stands when it goes.
    uint64_t cancelled = 0;
    {
        const std::lock_guard lock(m_requestsLock);
        const auto found = m_requests.find(renderClass);
        if (found != m_requests.end())
            cancelled = found->second.number;
    }
    // Sent without the lock, because an outcome arriving meanwhile needs it in RenderingEnded.
    const std::optional<int32_t> answer = SendCancelRendering(GetObjectId(), renderClass);
    // Nobody there runs anything for the asset: nothing is left to cancel.
    if (!answer) {
        // Drops the owed outcomes of all classes, whereas the pending mark is cleared for this
        // class only.
        ForgetOwedOutcomes();
        ClearRenderingPending(renderClass);
        return VSM_OK;
    }
    // A refused cancellation leaves mark and record as they were: the request is still running.
    if (*answer != VSM_OK)
        return *answer;
    const std::lock_guard lock(m_requestsLock);
    // Looked up afresh since the lock was free during the send. If request 7 was cancelled and the
    // class now holds 8, request 8 stays pending.
    const auto found = m_requests.find(renderClass);
    // Its outcome came already, and a later request may hold the class now:
    // that one stays. Else the request is over here, and the outcome the
    // control application answers it with (a failure) is owed to it.
    if (cancelled == 0 || found == m_requests.end() || found->second.number != cancelled)
        return VSM_OK;
    m_requests.erase(found);
    SetPending(m_pending & ~PendingBit(renderClass));
    // A count, not a flag: cancelling request 7, starting 8 and cancelling that too before any
    // outcome arrives leaves two owed.
    ++m_cancelledOutcomesOwed[renderClass];
    return VSM_OK;
}

void CVqsAsset::ForgetOwedOutcomes() {
    const std::lock_guard lock(m_requestsLock);
    m_cancelledOutcomesOwed.clear();
}

// With request 7 cancelled and 8 running, the first outcome uses up the owed count and 8 stays
// pending; the second one clears 8.
void CVqsAsset::RenderingEnded(RendClassType renderClass) {
    {
        const std::lock_guard lock(m_requestsLock);
        const auto owed = m_cancelledOutcomesOwed.find(renderClass);
        if (owed != m_cancelledOutcomesOwed.end()) {
            // An entry's presence alone means an outcome is owed, so one left at zero would
            // swallow the next request's outcome.
            if (--owed->second == 0)
                m_cancelledOutcomesOwed.erase(owed);
            return;
        }
    }
    // Called after the block has released the lock, which ClearRenderingPending takes itself.
    ClearRenderingPending(renderClass);
}
