// Logging on and off, and the logon's stages.
#include "server/ServerCommunication.h"

#include "channel/PostMsg.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/HostAnswerDeadline.h"
#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "persistence/ProcessManager.h"
#include "persistence/Status.h"
#include "platform/window/Window.h"
#include "progress/ProgressHandler.h"
#include "server/FacadeHooks.h"
#include "transactions/ConnectTxn.h"
#include "transactions/LoginTxn.h"
#include "transactions/ObjectIdTxn.h"
#include "transactions/TxnHandler.h"
#include "transport/IVqsControlServicesEvents.h"
#include "transport/MessageManager.h"
#include "transport/NetworkPrefs.h"
#include "transport/ServerEndpoint.h"
#include "transport/ShellMessages.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int32_t kLoggedOnState = 6;
// The part of the library's wait for an answer that a wait for the server may
// take on the way: a quarter leaves room for the rest of the answer.
constexpr int64_t kShareOfHostBound = 4;

} // namespace

int32_t CServerCommunication::Logon(const char* userName, const char* password,
                                    const char* /*versions*/) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Logon");
    std::string digest = CLoginTxn::HexDigest(password ? password : "");
    const int32_t result = StartLogon(userName ? userName : "", &digest);
    explicit_bzero(digest.data(), digest.size());
    return result;
}

void CServerCommunication::DeliveryLogon(const std::string& recipientPart) {
    StartLogon(recipientPart, nullptr);
}

int32_t CServerCommunication::StartLogon(const std::string& userName,
                                         const std::string* passwordDigest) {
    if (m_bLoggedOn)
        return 0;
    // A second logon while one is under way would log on twice.
    if (m_bLoggingOn.exchange(true)) {
        VSM_LOG(LOG_LEVEL_WARNING, "A logon is already under way");
        return VSM_E_UNKNOWN;
    }
    CProcessManager::GetProcessManager()->Reset();
    if (IsPaused())
        Pause(CPauseMsg::Write(false).Release());
    CStatus::GetStatus()->SetUserName(userName);
    if (passwordDigest) {
        std::lock_guard lock(m_mutex);
        explicit_bzero(m_strPassword.data(), m_strPassword.size());
        m_strPassword = *passwordDigest;
    }
    const ServerEndpoint server = ReadServerEndpoint();
    if (CPreferences* prefs = GetPreferences()) {
        prefs->SetString(kServerSection, kServerHostKey, server.host);
        prefs->SetLong(kServerSection, kServerPortKey, server.port);
    }
    // Said at once, before any wait: a user or a script sees it is alive.
    SetConnectionState(kLogonStageConnecting);
    CTxnHandler* handler = GetTxnHandler();
    handler->QueueTxn(new CConnectTxn(server.host, static_cast<uint16_t>(server.port)));
    handler->ResumeNormalTxns();
    return 0;
}

int32_t CServerCommunication::OnConnected() {
    // A connect that ends while the facade is being destroyed finds the
    // handler already gone: there is nobody left to log on for.
    CTxnHandler* handler = GetTxnHandler();
    if (!handler)
        return 0;
    // Connected: from here the logon waits for the server's answers, the
    // subscriptions' first.
    SetConnectionState(kLogonStageAwaitingAnswer);
    AddSystemConsumers();
    if (GetMessageManager()->WasLastControlReplyMissing()) {
        // A server that takes requests and never answers would hold every
        // step of the logon for its whole time-out: the first ends it.
        CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::OnConnected");
        VSM_LOG(LOG_LEVEL_ERROR, "The server did not answer the subscription; the logon ends");
        FireOnLogonFailed(VSM_E_CANNOT_CONNECT);
        return 0;
    }
    CStatus* status = CStatus::GetStatus();
    if (status->GetMode() == APP_MODE_SEND_DELIVERY)
        m_bNeedIdSeeds = true;
    int32_t last = 0;
    if (m_bNeedIdSeeds)
        last = handler->QueueTxn(new CObjectIdTxn);
    if (status->GetMode() == APP_MODE_RECEIVE_DELIVERY) {
        const int32_t number = QueueHooked(
            FacadeHooks().CreateReceiveDeliveryTxn(status->GetUserName()), "delivery receipt");
        if (number != 0)
            last = number;
    } else {
        std::string digest;
        {
            std::lock_guard lock(m_mutex);
            digest = m_strPassword;
        }
        last = handler->QueueTxn(
            new CLoginTxn(status->GetUserName(), digest, CLoginTxn::Secret::PASSWORD_DIGEST));
        explicit_bzero(digest.data(), digest.size());
    }
    return last;
}

void CServerCommunication::SetConnectionState(int32_t state) {
    if (m_nConnectionState.exchange(state) == state && state != kLoggedOnState)
        return;
    IVqsControlServicesEvents* sink = m_pEventsSink.load();
    if (state == kLoggedOnState) {
        m_bLoggedOn = true;
        m_bLoggingOn = false;
    }
    if (sink)
        sink->OnConnectionState(state);
    if (state == kLoggedOnState && sink) {
        CStatus* status = CStatus::GetStatus();
        sink->OnLoggedOn(status->GetUserName().c_str(), status->GetUserId(), m_bKova);
    }
}

int32_t CServerCommunication::Logoff() {
    // Counted before the log-off shows: a link lost from here on, even
    // before its wait below begins, ends that wait.
    const uint64_t lossesBefore = LinkLosses();
    // One log-off at a time; a second one meanwhile changes nothing.
    if (m_bLoggingOff.exchange(true))
        return VSM_E_UNKNOWN;
    // However the log-off ends (a lock time-out may throw out of it), it is
    // no longer under way, nor is any logon.
    struct EndOfLogoff {
        CServerCommunication& facade;
        ~EndOfLogoff() {
            facade.m_bLoggingOff = false;
            facade.m_bLoggingOn = false;
        }
    } endOfLogoff{*this};
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Logoff");
    // A subscription the server keeps unanswered on another thread holds
    // the control lock taken below: its wait ends now, and none starts.
    if (CMessageManager* manager = GetMessageManager())
        manager->AbandonControlWait();
    // A commit the server may have applied is not abandoned unheard.
    AwaitPostCommitAnswer(lossesBefore);
    m_nSessionVersion = 0;
    m_nUnsettledVersion = 0;
    m_bPostCommitRequested = false;
    {
        // After this, no reconnect attempt blocks the work it resumes below.
        // Given up before the session goes: an attempt that then finds no
        // session must not take the log-off for a lost logon.
        std::lock_guard lock(m_reconnectDecisionMutex);
        m_bReconnectAbandoned = true;
        ++m_nLogoffs;
    }
    CStatus* status = CStatus::GetStatus();
    status->SetSessionId(0);
    CProgressHandler::GetInstance()->RemoveAllTasks();
    {
        // Only once the attempt is given up: a rebuilt link that passed its
        // check before would otherwise mark a rejoin awaited for good.
        std::lock_guard lock(m_versionMutex);
        m_bVersionCheckOnly = false;
        m_bRejoinAwaited = false;
        m_announcedWhileRejoining.clear();
    }
    CancelAllTxns(true);
    // The next logon joins afresh: no version of this one is left to explain.
    m_bOwnCommitUnknown = false;
    // A cancelled step of a reconnect reports nothing: the attempt ends here.
    m_bReconnecting = false;
    m_PostFlags.SetPostFlags(VESMAR_POST_NONE);
    RemoveAllConsumers();
    m_bLoggedOn = false;
    if (CMessageManager* manager = GetMessageManager())
        manager->Disconnect();
    CProcessManager::GetProcessManager()->Reset();
    m_bLoggingOff = false;
    s_bBuiltInTypesRegistered = false;
    GetTxnHandler()->ResumeNormalTxns();
    status->SetUserId(0);
    status->SetUserName("");
    {
        // The digest goes with the logon it served.
        std::lock_guard lock(m_mutex);
        explicit_bzero(m_strPassword.data(), m_strPassword.size());
        m_strPassword.clear();
    }
    CProgressHandler::DeleteInstance();
    return 0;
}

uint64_t CServerCommunication::LinkLosses() {
    std::lock_guard lock(m_postOutcomeMutex);
    return m_linkLosses;
}

void CServerCommunication::AwaitPostCommitAnswer(uint64_t lossesBefore) {
    CTxnHandler* handler = GetTxnHandler();
    // On the handler thread the answer could not be taken in meanwhile.
    if (!m_bPostCommitRequested || !handler || handler->IsHandlerThread())
        return;
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::AwaitPostCommitAnswer");
    // The caller answers the library, or keeps the thread that answers it
    // busy; the library drops a control application that keeps it waiting
    // for the library's control-message time-out: the server is given a part
    // of that, whatever this program's own time-outs say.
    const int64_t hostBound =
        CNetworkPrefs::Milliseconds(GetLibraryNetworkPrefs()->m_cntlMsgRspTimeout);
    const int64_t milliseconds =
        WithinHostAnswer(std::min(CNetworkPrefs::Milliseconds(GetNetworkPrefs()->m_srvrRspTimeout),
                                  hostBound / kShareOfHostBound));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(m_postOutcomeMutex);
    // A loss since the caller began wakes the wait (see Reconnect); one
    // before it shows in the reconnect under way or the link that is down.
    const auto linkLost = [&] {
        CMessageManager* manager = GetMessageManager();
        return m_linkLosses != lossesBefore || m_bReconnecting || !manager ||
               !manager->IsConnected();
    };
    if (!m_postOutcomeTold.wait_until(lock, end,
                                      [&] { return !m_bPostCommitRequested || linkLost(); }))
        VSM_LOG(LOG_LEVEL_WARNING, "No answer to the post's commit; ending it unanswered");
}

void CServerCommunication::WakePostCommitWait() {
    {
        std::lock_guard lock(m_postOutcomeMutex);
        ++m_linkLosses;
    }
    m_postOutcomeTold.notify_all();
}

void CServerCommunication::PostLogoff() {
    const vsm::platform::WindowHandle window = vsm::platform::mainWindow();
    if (window == 0 || !vsm::platform::postMessage(window, WM_VC_LOGOFF, 0, 0))
        VSM_LOG(LOG_LEVEL_WARNING, "No main window to log off through");
}
