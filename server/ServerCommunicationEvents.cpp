// What the server and the transactions report, kept where the facade needs it
// and relayed to the events sink.
#include "server/ServerCommunication.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/VsmUserInfo.h"
#include "persistence/Status.h"
#include "transport/IVqsControlServicesEvents.h"
#include "transport/MessageManager.h"

#include <string>

namespace {

// Turns reports from the server and the transactions into calls on the events sink, after updating
// whatever facade state the report affects. The direct path loads the sink pointer once and calls
// through that copy, so the null test and the call see the same pointer; with no sink set the
// event is dropped, but the state changes still happen. URLs and server messages go through
// PostToSink instead, carrying their own copies of the text. Handlers for posts, logons and file
// system views reset their state before telling the sink, so a sink that reacts from inside the
// call finds it already up to date.
constexpr size_t kUserNameLimit = 255;

} // namespace

// Relays to the sink when one is set.
#define VSM_TO_SINK(call)                                                                          \
    do {                                                                                           \
        if (IVqsControlServicesEvents* sink_ = m_pEventsSink.load())                               \
            sink_->call;                                                                           \
    } while (false)

int32_t CServerCommunication::OnUserEntered(int32_t userNumber, const char* name) {
    std::string shown = name ? name : "";
    // A 300-byte name is cut to its first 255 bytes; a null name has already become an empty one.
    if (shown.size() > kUserNameLimit)
        shown.resize(kUserNameLimit);
    // The user number travels as the last part of the id, with the other three parts zero.
    const CVsmUserInfo user(CId(0, 0, 0, static_cast<uint32_t>(userNumber)), shown.c_str());
    VSM_TO_SINK(OnUserJoined(user));
    return 0;
}

void CServerCommunication::OnUserLeft(int32_t userNumber) {
    VSM_TO_SINK(OnUserLeft(userNumber));
}

void CServerCommunication::SetUrl(const char* name, const char* url) {
    // The closure owns copies of both strings, so it does not depend on how long the caller's
    // pointers stay valid.
    PostToSink([name = std::string(name ? name : ""),
                url = std::string(url ? url : "")](IVqsControlServicesEvents& sink) {
        sink.OnNamedUrl(name.c_str(), url.c_str());
    });
}

void CServerCommunication::OnLoggedOn(int32_t userId, const std::string& userName,
                                      const std::string& timestamp) {
    CStatus* status = CStatus::GetStatus();
    // SetConnectionState reads the name and id back from the status record when it reports the
    // logged-on state to the sink, so both must be stored by then.
    status->SetUserId(userId);
    status->SetUserName(userName);
    // The same mutex guards the password digest during logon and log-off; it is taken only after
    // the status calls, so it is not held across them.
    std::lock_guard lock(m_mutex);
    m_strLoginTimestamp = timestamp;
}

void CServerCommunication::OnPublicChat(int32_t userId, const char* text, int32_t /*chatType*/) {
    VSM_TO_SINK(OnChat(userId, text ? text : ""));
}

void CServerCommunication::OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text,
                                         int32_t /*chatType*/) {
    VSM_TO_SINK(OnPrivateChat(fromUserId, toUserId, text ? text : ""));
}

int32_t CServerCommunication::OnRemoteLogoff(const char* reason) {
    // Told before the log-off is posted: in collaboration the sink keeps the
    // server's reason for it, so that the library keeps the user's project.
    VSM_TO_SINK(OnRemoteLogoff(reason ? reason : ""));
    // Other modes only have the sink told. PostLogoff posts a window message rather than calling
    // Logoff, so the log-off does not run inside this report.
    if (CStatus::GetStatus()->GetMode() == APP_MODE_COLLABORATION)
        PostLogoff();
    return 0;
}

void CServerCommunication::OnUrlReceived(const char* url) {
    PostToSink([url = std::string(url ? url : "")](IVqsControlServicesEvents& sink) {
        sink.OnUrlReceived(url.c_str());
    });
}

void CServerCommunication::OnSessionObjects(const CId& sessionObject) {
    VSM_TO_SINK(OnSessionCreatedOrDeleted(sessionObject));
}

void CServerCommunication::OnMessagesWaiting(int32_t count) {
    VSM_TO_SINK(OnMessagesAvailable(count));
}

void CServerCommunication::OnJoinSessionRequest(int32_t sessionId) {
    // A request for the session already in the status record is dropped: with session 12 joined,
    // 12 is ignored and 15 is passed on.
    if (sessionId != CStatus::GetStatus()->GetSessionId())
        VSM_TO_SINK(OnLoadSessionRequest(sessionId));
}

void CServerCommunication::OnPermissionsChanged(int32_t level, int32_t userNumber,
                                                int32_t sessionId) {
    VSM_TO_SINK(OnPermissionsChanged(level, userNumber, sessionId));
}

// Unlike the text arguments elsewhere, the buffer pointer goes on as it came, null included;
// nothing here copies or releases it.
void CServerCommunication::OnSetOwnership(CPersistentMemoryBuffer* ownership, int32_t newOwner) {
    VSM_TO_SINK(OnSetOwnership(ownership, newOwner));
}

void CServerCommunication::OnRequestOwnership(CPersistentMemoryBuffer* ownership,
                                              int32_t sourceUser) {
    VSM_TO_SINK(OnRequestOwnership(ownership, sourceUser));
}

void CServerCommunication::OnInitializeOwnership(CPersistentMemoryBuffer* ownership) {
    VSM_TO_SINK(OnInitializeOwnership(ownership));
}

void CServerCommunication::OnDeliveryPrice(int32_t cost, const char* text) {
    VSM_TO_SINK(OnDeliveryPrice(cost, text ? text : ""));
}

void CServerCommunication::OnPaused() {
    VSM_TO_SINK(OnPaused());
}

void CServerCommunication::OnResumed() {
    VSM_TO_SINK(OnResumed());
}

void CServerCommunication::FireOnPostStart(bool started) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::FireOnPostStart");
    // Set before the sink hears of the start, and taken back by FireOnPostComplete. When started
    // is false the flags stay as they are, yet the sink is still told.
    if (started)
        m_PostFlags.SetPostFlags(VESMAR_POST_IN_PROGRESS);
    VSM_TO_SINK(OnPostStart());
}

// Closes a post in a fixed order: settle what is known of the commit, wake a waiting log-off,
// clear the post state, tell the sink, and only then settle the session version. With unsettled
// version 7 and result 0, the version check flag is set, the member drops to 0, the sink is told,
// and SettleSessionVersion gets true and 7. Any other failure passes false and 7, unless it is a
// connection error with the link down, which skips the settling.
void CServerCommunication::FireOnPostComplete(int32_t result, const char* text, CPostSpool* spool) {
    {
        // AwaitPostCommitAnswer tests the commit flag under this mutex, so changing it here means
        // the wait cannot miss the wake-up that follows.
        std::lock_guard lock(m_postOutcomeMutex);
        // A commit that went out, ended without its answer: the next rejoin
        // may find the session moved on by it.
        if (m_bPostCommitRequested && result == VSM_E_CONNECTION)
            m_bOwnCommitUnknown = true;
        // Cleared only after the test above, which needs to know whether a commit had gone out.
        m_bPostCommitRequested = false;
    }
    m_postOutcomeTold.notify_all();
    // Kept in a local because the member is zeroed before the sink is called, while the value is
    // still needed after it.
    int32_t unsettled = m_nUnsettledVersion.load();
    CMessageManager* manager = GetMessageManager();
    if (unsettled != 0 && result == VSM_E_CONNECTION && (!manager || !manager->IsConnected())) {
        // Still unknown, with the link down: the step the last rejoin found
        // is left to the next rejoin, which takes it as the own commit when it
        // is the only one, as for any commit left unanswered.
        VSM_LOG(LOG_LEVEL_WARNING, "The post's commit stays unknown; the next rejoin decides");
        unsettled = 0;
    }
    // Until the check that follows a passed post, announced versions stay
    // steps counted (see SetSessionVersion).
    if (unsettled != 0 && result == 0)
        m_bVersionCheckOnly = true;
    m_nUnsettledVersion = 0;
    m_PostFlags.SetPostFlags(VESMAR_POST_NONE);
    VSM_TO_SINK(OnPostComplete(result, text ? text : "", spool));
    if (unsettled != 0)
        SettleSessionVersion(result == 0, unsettled);
}

void CServerCommunication::FireOnDownloadStart(bool wholeSession) {
    VSM_TO_SINK(OnDownloadStart(wholeSession));
}

void CServerCommunication::FireOnDownloadEnd(bool wholeSession) {
    VSM_TO_SINK(OnDownloadEnd(wholeSession));
}

void CServerCommunication::FireOnSessionDownloadFailed(int32_t error) {
    VSM_TO_SINK(OnDownloadFailed(error));
}

void CServerCommunication::FireOnMediaDownloadFailed(const CId& assetId, RendClassType renderClass,
                                                     int32_t error, const std::string& text) {
    // Both entry points end in one relay, so a change to how the failure is reported belongs in
    // the Ex method.
    FireOnMediaDownloadFailedEx(assetId, renderClass, error, text);
}

void CServerCommunication::FireOnMediaDownloadFailedEx(const CId& assetId,
                                                       RendClassType renderClass, int32_t error,
                                                       const std::string& text) {
    VSM_TO_SINK(OnMediaDownloadFailed(assetId, renderClass, error, text.c_str()));
}

void CServerCommunication::FireOnUpdateAvailable(const char* url) {
    // The sink receives this as an ordinary URL, copied and posted as such.
    OnUrlReceived(url);
}

void CServerCommunication::FireOnTcpError(int32_t error) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::FireOnTcpError");
    VSM_LOG(LOG_LEVEL_ERROR, "Err = " << error);
    // StartLogon refuses while this flag is set, so leaving it would block the next logon after a
    // lost connection.
    m_bLoggingOn = false;
    // Runs before the sink is told of the loss.
    EndAllWorkFor(error);
    VSM_TO_SINK(OnConnectionLost(error));
}

void CServerCommunication::FireOnLogonFailed(int32_t error) {
    // Cleared before the sink is told, so this flag does not turn away a new logon started from
    // within OnLogonFailed.
    m_bLoggingOn = false;
    VSM_TO_SINK(OnLogonFailed(error));
    // These two errors leave the facade without a posted log-off; others, such as the
    // VSM_E_CANNOT_CONNECT that OnConnected reports for an unanswered subscription, have one
    // posted.
    if (error != VSM_E_BAD_STUDIO && error != VSM_E_CONNECTION)
        PostLogoff();
}

void CServerCommunication::FireOnServerMessage(const char* text, const char* url, int32_t style) {
    PostToSink([text = std::string(text ? text : ""), url = std::string(url ? url : ""),
                style](IVqsControlServicesEvents& sink) {
        // The sink gets only a yes or no: styles 1 and 2 both arrive as true, 0 as false.
        sink.OnServerMessage(text.c_str(), url.c_str(), style != 0);
    });
}

void CServerCommunication::FireOnCreateProjectFolderFailed(int32_t error) {
    VSM_TO_SINK(OnCreateProjectFolderFailed(error));
}

void CServerCommunication::FireOnFileSystemView(const char* path, const char* name, bool secure) {
    // Reset ahead of the call, since a reset afterwards would wipe a number stored while the sink
    // was running.
    m_nFileSystemViewTxnNumber = 0;
    VSM_TO_SINK(OnFileSystemView(path ? path : "", name ? name : "", secure));
}

void CServerCommunication::FireOnLoadSessionFailed(int32_t error, const char* reason,
                                                   int32_t sessionId) {
    VSM_TO_SINK(OnLoadSessionFailed(error, reason ? reason : "", sessionId));
}

void CServerCommunication::FireOnFileSystemViewFailed(int32_t error, int32_t parentId) {
    // A failure ends the request just as an answer does, so the number is released here too.
    m_nFileSystemViewTxnNumber = 0;
    VSM_TO_SINK(OnFileSystemViewFailed(error, parentId));
}

void CServerCommunication::FireOnPermissions(CPersistentMemoryBuffer* permissions) {
    VSM_TO_SINK(OnPermissions(permissions));
}

void CServerCommunication::FireOnGetPermissionsFailed(int32_t error) {
    VSM_TO_SINK(OnGetPermissionsFailed(error));
}

void CServerCommunication::FireOnSetPermissionsFailed(int32_t error) {
    VSM_TO_SINK(OnSetPermissionsFailed(error));
}

void CServerCommunication::FireOnDataDownloaded(const std::string& spool, bool wholeSession) {
    VSM_TO_SINK(OnDataDownloaded(spool.c_str(), wholeSession));
}

void CServerCommunication::FireOnMediaDownloaded(const CId& assetId, RendClassType renderClass) {
    VSM_TO_SINK(OnMediaDownloaded(assetId, renderClass));
}

void CServerCommunication::FireOnCreateDeliveryFailed(int32_t error, const char* text,
                                                      int32_t value) {
    VSM_TO_SINK(OnCreateDeliveryFailed(error, text ? text : "", value));
}
