// The control application lost: its process ended, it left its channel, or it
// left the host's thread waiting past the bound. Nothing it was doing will be
// answered, so the library ends every request in flight as failed, with a
// reason, and leaves the session it can no longer be in.
#include "cache/CacheServices.h"
#include "channel/IMessenger.h"
#include "commands/MediaCmdSupport.h"
#include "commands/MediaDownloadFailedCmd.h"
#include "commands/VsmServicesCmd.h"
#include "foundation/LogScope.h"
#include "media/AwaitedRequests.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "platform/Files.h"
#include "services/QueuedServicesWork.h"
#include "services/VsmServices.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

const char* ReasonOf(PeerLoss loss) {
    switch (loss) {
    case PeerLoss::Silent:
        return "Vesmar Control did not answer in time and is no longer used.";
    case PeerLoss::Unregistered:
        return "Vesmar Control closed.";
    case PeerLoss::Replaced:
        return "Another Vesmar Control took its place.";
    case PeerLoss::Ended:
        break;
    }
    return "Vesmar Control ended.";
}

int32_t CodeOf(PeerLoss loss) {
    return loss == PeerLoss::Silent ? VSM_E_TIMEOUT : VSM_E_CONNECTION;
}

// A media request the lost control application held.
struct LostRequest {
    enum Kind { Download, Compression, Decompression } kind;
    CId assetId;
    RendClassType renderClass;
    // A rendering's target, which the lost program may have begun.
    std::string target;
};

// Every media request still waiting for the control application: each
// download target, and each pending compression or decompression.
std::vector<LostRequest> LostMediaRequests(const CObjectRegistry& registry) {
    // Read under a change section: handle calls on other threads change the
    // marks and targets.
    const CObjectRegistry::ChangeSection reading;
    std::vector<LostRequest> lost;
    for (const auto& [id, object] : registry) {
        auto* asset = dynamic_cast<CVqsAsset*>(object);
        bool deleted = true;
        if (!asset || asset->IsDeleted(&deleted) != VSM_OK || deleted)
            continue;
        // Each request still pending is failed below, not taken for one
        // cancelled before it.
        asset->ForgetOwedOutcomes();
        for (RendClassType renderClass = ASSET_SOURCE_REND_CLASS;
             renderClass <= ASSET_NO_LOSS_REND_CLASS; ++renderClass) {
            if (CVqsRendering* rendering = asset->GetRendering(renderClass)) {
                for (size_t waiting = rendering->CountDownloadTargets(); waiting > 0; --waiting)
                    lost.push_back({LostRequest::Download, id, renderClass, {}});
            }
            bool pending = false;
            if (asset->IsRenderingPending(renderClass, &pending) != VSM_OK || !pending)
                continue;
            // A compression is refused while the compressed media is here, and
            // a decompression needs it.
            bool compressed = false;
            asset->HasCompressedMedia(renderClass, &compressed);
            lost.push_back({compressed ? LostRequest::Decompression : LostRequest::Compression, id,
                            renderClass, asset->PendingRenderingTarget(renderClass)});
        }
    }
    return lost;
}

} // namespace

bool CVsmServices::HoldsControlApplicationWork() {
    // Asked every second on the host's thread: the media requests are
    // counted where they begin and end, never looked for in the registry.
    return m_posting || vsm::media::AwaitedRequests() > 0;
}

void CVsmServices::OnControlApplicationLost(PeerLoss loss) {
    const uint64_t registration = IMessenger::GetMessenger()->LostPeerRegistration();
    QueueCommand(new CQueuedServicesWork(
        [this, loss, registration] { EndWorkOfLostControlApplication(loss, registration); },
        CQueuedServicesWork::Origin::Library));
}

void CVsmServices::OnLaunchedControlApplicationEnded() {
    QueueCommand(new CQueuedServicesWork([this] { EndLaunchOfEndedControlApplication(); },
                                         CQueuedServicesWork::Origin::Library));
}

void CVsmServices::EndLaunchOfEndedControlApplication() {
    // A control application that registered since the launch (the one
    // launched, or a running one the launch handed the host to) answers for
    // the logon, and its loss is told as such; an earlier one does not.
    if (m_loggedOn || IMessenger::GetMessenger()->PeerRegistrations() > m_registrationsAtLaunch)
        return;
    if (!std::exchange(m_logonAwaited, false))
        return;
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::EndLaunchOfEndedControlApplication");
    const std::string reason = "Vesmar Control ended before it was ready.";
    VSM_LOG(LOG_LEVEL_ERROR, reason);
    SetLastErrorText(reason);
    if (m_notifications)
        m_notifications->OnLoggedOff(reason.c_str());
}

void CVsmServices::EndWorkOfLostControlApplication(PeerLoss loss, uint64_t registration) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::EndWorkOfLostControlApplication");
    const std::string reason = ReasonOf(loss);
    const int32_t code = CodeOf(loss);
    VSM_LOG(LOG_LEVEL_ERROR, reason);
    if (m_posting) {
        // No post-complete will come: the post fails, its creations are new
        // again and its spool files, which nobody reads now, go.
        m_posting = false;
        RevertCreatePosted();
        std::remove(m_postedChangeSpool.c_str());
        std::remove(m_postedMediaSpool.c_str());
        ForgetPostedSpools();
        SetLastErrorText(reason);
        if (m_notifications) {
            m_notifications->OnPostComplete(code);
            if (GetInstance() != this)
                return;
        }
    }
    for (const LostRequest& request : LostMediaRequests(m_objectRegistry)) {
        switch (request.kind) {
        case LostRequest::Download: {
            CMediaDownloadFailedCmd failed(request.assetId, request.renderClass, code, reason);
            failed.RemovePartialTarget();
            failed.Execute();
            break;
        }
        case LostRequest::Compression:
        case LostRequest::Decompression:
            ReportRenderingFailed(*this,
                                  request.kind == LostRequest::Compression
                                      ? RenderingRequest::Compression
                                      : RenderingRequest::Decompression,
                                  request.assetId, request.renderClass, code);
            // Its target and the output it was writing beside it, which no
            // rendering will finish now.
            if (!request.target.empty()) {
                std::remove(request.target.c_str());
                CCacheServices::RemoveOutputTemporariesIn(vsm::platform::folderOf(request.target));
            }
            break;
        }
        if (GetInstance() != this)
            return;
    }
    if (std::exchange(m_sessionLoadAwaited, false)) {
        SetLastErrorText(reason);
        if (m_notifications3) {
            m_notifications3->OnLoadSessionFailed(code);
            if (GetInstance() != this)
                return;
        }
    }
    if (!m_loggedOn) {
        // The logon the host launched the program for died with it; one
        // replaced by another leaves the logon to the program that took its
        // place, and one that registered before the latest launch leaves it
        // to the program launched.
        if (loss != PeerLoss::Replaced && registration > m_registrationsAtLaunch &&
            std::exchange(m_logonAwaited, false) && m_notifications)
            m_notifications->OnLoggedOff(reason.c_str());
        return;
    }
    // The next control application starts logged off and outside any
    // session: the library says so, as a log-off would, but keeps the
    // project, whose changes the lost program never took, for the host.
    m_loggedOn = false;
    m_inStudio = false;
    // A project still on its way (killed during the session's download)
    // is no project kept: receiving again loads it.
    m_projectKeptFromLostControl = !!KeptProjectId();
    // No load the lost program owed will come.
    m_keptProjectLoadsOwed = 0;
    m_postReceiveEnabled = false;
    if (GetCurrentSessionInfo()) {
        ClearSessionInfo();
        if (m_notifications) {
            m_notifications->OnLeaveSession();
            if (GetInstance() != this)
                return;
        }
    }
    if (m_notifications)
        m_notifications->OnLoggedOff(reason.c_str());
}
