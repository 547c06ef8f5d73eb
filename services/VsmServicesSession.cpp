// The facade's session state as the control application's commands move it:
// entering a session, the studio project, leaving the studio and logging off.
#include "cache/CacheServices.h"
#include "commands/IVsmNotifications.h"
#include "foundation/Memory.h"
#include "foundation/VsmSessionInfo.h"
#include "media/VqsAsset.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VqsProject.h"
#include "services/VsmServices.h"

#include <utility>

namespace {

// The community every session belongs to since communities went away.
constexpr char kSessionCommunity[] = "obsolete";
constexpr int32_t kSessionCommunityId = 1;

} // namespace

int32_t CVsmServices::CleanUpAfterLogOff(bool userAsked) {
    if (m_postReceiveEnabled && !userAsked) {
        // Loading the session again is the user's choice: the project stays
        // with its unposted work, as when the control application is lost.
        m_projectKeptFromLostControl = !!KeptProjectId();
        // No load asked for before the log-off will come.
        m_keptProjectLoadsOwed = 0;
        m_postReceiveEnabled = false;
    }
    m_inStudio = false;
    if (m_postReceiveEnabled) {
        m_postReceiveEnabled = false;
        DropCurrentProject();
    }
    return VSM_OK;
}

CId CVsmServices::KeptProjectId() {
    if (HasQueuedProjectChange())
        return CId::NoId();
    const CObjectRegistry::ReadSection reading;
    CVqsProject* project = CVqsProject::GetActiveProject();
    return project && !project->IsFlaggedDeleted() ? project->GetObjectId() : CId::NoId();
}

int32_t CVsmServices::CleanUpAfterLeaveStudio() {
    if (m_inStudio && m_postReceiveEnabled) {
        // The received project belongs to the studio being left.
        m_postReceiveEnabled = false;
        CCacheServices::SetCacheRoot(CVsmFileLocator());
        DropCurrentProject();
    }
    m_postReceiveEnabled = false;
    return VSM_OK;
}

void CVsmServices::SetStudioProjectId(const CId& projectId) {
    m_studioProjectId = projectId;
    // While a studio's project is being received the host learns of it from
    // the data notifications instead.
    if (IsReceivingPosts() || !m_notifications)
        return;
    if (!projectId)
        m_notifications->OnStudioProjectDeleted();
    else
        m_notifications->OnStudioProjectCreated();
}

bool CVsmServices::EnterSession(CVsmSessionInfo* info, const CId& projectId) {
    const int32_t sessionId = info ? info->GetSessionId() : 0;
    std::string sessionName;
    if (info) {
        char* copy = info->GetSessionNameCopy();
        CVsmAllocHolder hold(copy);
        sessionName = copy ? copy : "";
    }
    m_studioProjectId = projectId;
    // A project kept in another session is no part of this one: receiving
    // here loads this session's project, as a change of session does.
    if (sessionId > 0) {
        if (sessionId != std::exchange(m_lastSessionEntered, sessionId))
            m_projectKeptFromLostControl = false;
    }
    m_currentLocation.Set(kSessionCommunity, kSessionCommunityId, sessionName, sessionId,
                          sessionId > 0);
    CleanUpAfterLeaveStudio();
    m_inStudio = sessionId > 0;
    return m_inStudio;
}

int32_t CVsmServices::OnMediaDownloaded(const CId& assetId, RendClassType renderClass) {
    // The rendering takes the media and its request's target while the
    // host's handle calls on other threads, which read both and add targets,
    // wait. Nothing here calls into the host.
    const CObjectRegistry::ChangeSection taking;
    auto* asset = dynamic_cast<CVqsAsset*>(FindLiveObject(assetId));
    if (!asset)
        return VSM_E_OBJECT_NOT_FOUND;
    return asset->OnMediaDownloaded(renderClass);
}

void CVsmServices::NotifyLocator3(const CVsmFileLocator& locator) {
    if (m_notifications3)
        m_notifications3->OnFileLocator(locator);
}
