// The exchange of changes with the studio: receiving posts on and off,
// posting the local changes, cancelling a post, pausing the control
// application, and dropping the local copy of the studio project so that it
// is downloaded again.
#include "services/VsmServices.h"

#include "cache/CacheServices.h"
#include "channel/IMessenger.h"
#include "channel/PostMsg.h"
#include "channel/VsmMsgCodes.h"
#include "commands/IEventQueueHandler.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Preferences.h"
#include "objectmodel/ServicesCall.h"
#include "persistence/PostSpool.h"

#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace {

// Where the host's folder for a project's cache is remembered.
constexpr char kProjectCacheSection[] = "Project Cache";

// The post message naming the spool pair and the cache root; nothing when a
// path does not fit its field.
std::optional<CCmdBlockWriter> MakePostMsg(const std::string& changeSpoolPath,
                                           const std::string& mediaSpoolPath) {
    const CVsmFileLocator cacheRoot = CCacheServices::GetCacheRoot();
    return CPostMsg::Write(
        {changeSpoolPath, mediaSpoolPath, cacheRoot.GetPath() ? cacheRoot.GetPath() : ""});
}

} // namespace

void CVsmServices::SendToServerCommunication(int32_t code, bool wait) {
    if (IMessenger* messenger = IMessenger::GetMessenger())
        messenger->SendMsg(code, HANDLER_SERVER_COMMUNICATION, wait, false);
}

void CVsmServices::SendPauseMsg(bool pause) {
    // A control application that leaves the host waiting fails the call.
    const std::optional<int32_t> taken =
        CPauseMsg::Write(pause).SendToPeer(HANDLER_SERVER_COMMUNICATION, false);
    if (taken == VSM_E_PEER_SILENT)
        VSM_SERVICES_THROW(VSM_E_TIMEOUT, "CVsmServices::Pause");
}

void CVsmServices::Post() {
    RunServicesCall("CVsmServices::Post", [&] { PostChanges(); });
}

void CVsmServices::PostChanges() {
    CServicesCall call("CVsmServices::Post");
    RequireLoggedOn("CVsmServices::Post");
    // One post at a time: an object carries a single create-posted state, so
    // a second post could neither tell its creations from the first one's nor
    // undo them alone when one of the two fails.
    RequireNoPost("CVsmServices::Post");
    if (!IsReceivingPosts())
        VSM_SERVICES_THROW(VSM_E_NOT_SUBSCRIBED, "CVsmServices::Post");
    if (!m_studioProjectId && !GetPostableProject())
        VSM_SERVICES_THROW(VSM_E_NO_PROJECT, "CVsmServices::Post");

    // Until the message is sent the spool files are this call's: a failure
    // deletes both, and what was marked create-posted is new again.
    auto spool = std::make_unique<CPostSpool>();
    int32_t result = VSM_OK;
    try {
        result = CreatePostSpool(spool.get());
    } catch (...) {
        RevertCreatePosted();
        throw;
    }
    std::optional<CCmdBlockWriter> block;
    if (result == VSM_OK) {
        try {
            block = MakePostMsg(spool->GetChangeSpoolPath(), spool->GetMediaSpoolPath());
            if (!block)
                result = VSM_E_ARGUMENT;
        } catch (const std::bad_alloc&) {
            result = VSM_E_OUT_OF_MEMORY;
        }
    }
    // Closed for the control application to read; the spool still deletes
    // both files when the message does not go out. A spool not written whole
    // would go out empty or cut.
    if (result == VSM_OK)
        result = spool->Close();
    if (result != VSM_OK) {
        RevertCreatePosted();
        spool.reset();
        VSM_SERVICES_THROW(result, "CVsmServices::Post");
    }
    m_postedChangeSpool = spool->GetChangeSpoolPath();
    m_postedMediaSpool = spool->GetMediaSpoolPath();
    m_posting = true;
    std::optional<int32_t> taken;
    try {
        taken = block->SendToPeer(HANDLER_SERVER_COMMUNICATION, true);
    } catch (...) {
        EndUnsentPost();
        throw;
    }
    if (!taken) {
        EndUnsentPost();
        VSM_SERVICES_THROW(VSM_E_NO_MESSENGER, "CVsmServices::Post");
    }
    if (*taken != VSM_OK) {
        // The control application refused the post: no post-complete will
        // follow, so the post fails here with its code.
        EndUnsentPost();
        VSM_SERVICES_THROW(*taken, "CVsmServices::Post");
    }
    // From here the files are the control application's until the post
    // completes; the post-complete command names them back.
    spool->Keep();
}

void CVsmServices::EndUnsentPost() {
    // Nobody will answer a post message that did not go out: the post ends
    // here as one that failed before its message, so that the next post is
    // not refused and carries the same creations.
    m_posting = false;
    RevertCreatePosted();
    ForgetPostedSpools();
}

void CVsmServices::CancelPost() {
    CServicesCall call("CVsmServices::CancelPost");
    RequireLoggedOn("CVsmServices::CancelPost");
    SendToServerCommunication(MSG_CANCEL_POST, true);
}

void CVsmServices::Pause(bool pause) {
    CServicesCall call("CVsmServices::Pause", " " + std::to_string(pause ? 1 : 0));
    m_paused = pause;
    if (!pause) {
        if (!ExecuteQueuedCommands())
            return;
        if (!m_loggedOn)
            return;
    }
    RequireLoggedOn("CVsmServices::Pause");
    RunServicesCall("CVsmServices::Pause", [&] { SendPauseMsg(pause); });
}

void CVsmServices::EnablePostReceive() {
    CServicesCall call("CVsmServices::EnablePostReceive");
    if (!m_inStudio)
        VSM_SERVICES_THROW(VSM_E_NO_STUDIO, "CVsmServices::EnablePostReceive");
    m_postReceiveEnabled = true;
    const CId kept = m_projectKeptFromLostControl ? KeptProjectId() : CId::NoId();
    // The kept project holds the user's unposted work and may miss what
    // others posted meanwhile: the session's whole project is loaded into
    // it, never in its place. One the session does not hold yet stays as it
    // is, for the user's next post.
    m_loadingIntoKeptProject = !!kept && kept == m_studioProjectId;
    m_keptProjectLoadsOwed = m_loadingIntoKeptProject ? m_keptProjectLoadsOwed + 1 : 0;
    // It stays kept until a whole load went into it: after a load that fails
    // or never comes, receiving again tries again rather than drop it.
    m_projectKeptFromLostControl = m_loadingIntoKeptProject;
    if (m_loadingIntoKeptProject)
        SendToServerCommunication(MSG_RELOAD_PROJECT, false);
    else if (!!m_studioProjectId && !kept)
        ReloadStudioProject();
    else
        SendToServerCommunication(MSG_ENABLE_POST_RECEIVE, false);
}

void CVsmServices::DisablePostReceive() {
    CServicesCall call("CVsmServices::DisablePostReceive");
    if (!GetCurrentSessionInfo()) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Not in a session.  Bailing.");
        return;
    }
    // What the control application sent goes unrun; the library's own work
    // (the clean-up of a lost control application) stays, and runs here
    // unless the host holds commands back, since no block may come to run it.
    EmptyCommandQueue(true);
    CancelAllRequests();
    SendToServerCommunication(MSG_DISABLE_POST_RECEIVE, false);
    if (IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler())
        handler->ClearPending();
    CleanUpAfterLeaveStudio();
    ExecuteQueuedCommands();
}

void CVsmServices::ReloadProject() {
    CServicesCall call("CVsmServices::ReloadProject");
    if (!InStudio())
        VSM_SERVICES_THROW(VSM_E_NO_STUDIO, "CVsmServices::ReloadProject");
    if (!m_studioProjectId)
        VSM_SERVICES_THROW(VSM_E_NO_PROJECT, "CVsmServices::ReloadProject");
    ReloadStudioProject();
}

void CVsmServices::ReloadProject(CVsmFileLocator projectFolder, CVesmarId projectId) {
    const char* folder = projectFolder.GetPath() ? projectFolder.GetPath() : "";
    CServicesCall call("CVsmServices::ReloadProject",
                       std::string(" path = ") + folder + "Id = " + projectId.ToString());
    if (!InStudio())
        VSM_SERVICES_THROW(VSM_E_NO_STUDIO, "CVsmServices::ReloadProject");
    if (!m_studioProjectId)
        VSM_SERVICES_THROW(VSM_E_NO_PROJECT, "CVsmServices::ReloadProject");
    const CId project = projectId == CVesmarId::NoId() ? m_studioProjectId : CId(projectId);
    // Without a store the folder is not remembered; the reload goes on.
    if (CPreferences* preferences = GetPreferences())
        preferences->SetString(kProjectCacheSection, project.ToString(), folder);
    ReloadStudioProject();
}

void CVsmServices::ReloadStudioProject() {
    m_projectKeptFromLostControl = false;
    m_loadingIntoKeptProject = false;
    m_keptProjectLoadsOwed = 0;
    if (m_postReceiveEnabled)
        CancelAllRequests();
    SendToServerCommunication(MSG_RELOAD_PROJECT, false);
    DropCurrentProject();
}
