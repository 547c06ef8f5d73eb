// Rebuilding a lost link without logging off: reconnect, log on again,
// register the custom types again, rejoin the session, release the work.
#include "server/ServerCommunication.h"

#include "foundation/ErrorCodes.h"
#include "foundation/ErrorTable.h"
#include "foundation/LogScope.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "server/FacadeHooks.h"
#include "transactions/ConnectTxn.h"
#include "transactions/JoinSessionTxn.h"
#include "transactions/LoginTxn.h"
#include "transactions/ObjectIdTxn.h"
#include "transactions/RegisterCustomTypeTxn.h"
#include "transactions/TxnHandler.h"
#include "transport/IVqsControlServicesEvents.h"
#include "transport/MessageManager.h"
#include "transport/ServerEndpoint.h"

#include <algorithm>
#include <exception>

namespace {

constexpr int32_t kFirstReconnectDelay = 60;
// Shown between a failed attempt and the next while work waits for the link:
// above the waiting post's own progress, which would look as if it moved on.
// An id of its own: -4 is the delivery's, which a reconnect must leave.
constexpr int32_t kWaitingForReconnectTask = -5;
constexpr int32_t kWaitingForReconnectPriority = 4;
constexpr const char* kWaitingForReconnectText = "Waiting to reconnect...";

void StopWaitingForReconnect() {
    CProgressHandler::GetInstance()->RemoveTask(kWaitingForReconnectTask);
}
// The delay stops doubling here: an hour between attempts.
constexpr int32_t kLongestReconnectDelay = 3600;

// A refusal the server gives every attempt alike: the session or delivery is
// gone or closed to this user, the account or the program's version is
// refused. Waiting and asking again cannot change it.
bool IsRefusedForGood(int32_t error) {
    switch (error) {
    case VSM_E_OBJECT_DELETED:
    case VSM_E_PERMISSION:
    case VSM_E_BAD_LOGON:
    case VSM_E_ACCOUNT_SUSPENDED:
    case VSM_E_NO_ACCOUNT:
    case VSM_E_USER_SUSPENDED:
    case VSM_E_SOFTWARE_VERSION:
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t CServerCommunication::Reconnect() {
    // Every lost link comes here, also while an attempt runs already.
    WakePostCommitWait();
    // The logon whose link was lost: a log-off from here on ends it.
    const uint64_t logoffs = m_nLogoffs.load();
    // One worker per loss: whoever notices second only logs.
    if (m_bReconnecting.exchange(true)) {
        CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::Reconnect");
        VSM_LOG(LOG_LEVEL_WARNING, "Reconnect already in progress.  Bailing...");
        return 0;
    }
    StartReconnectWorker(logoffs);
    return 0;
}

void CServerCommunication::StartReconnectWorker(uint64_t logoffs) {
    std::lock_guard lock(m_workerMutex);
    // The previous worker has ended its attempt (the flag was clear); it may
    // still be on its way out (or be the caller).
    m_reconnectWorker.join();
    {
        std::lock_guard decision(m_reconnectDecisionMutex);
        if (m_bLoggingOff || logoffs != m_nLogoffs) {
            // The link went with a logon a log-off ends or has ended: there
            // is nothing to rebuild, and an attempt started now would end
            // the next logon as lost.
            CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::StartReconnectWorker");
            VSM_LOG(LOG_LEVEL_WARNING, "The link was lost to a log-off; no reconnect");
            m_bReconnecting = false;
            return;
        }
        // Only now: a worker of an attempt given up must still see it given up.
        m_bReconnectAbandoned = false;
    }
    m_reconnectWorker.start([this] { DoReconnect(); });
}

void CServerCommunication::JoinReconnectWorker() {
    std::lock_guard lock(m_workerMutex);
    m_reconnectWorker.join();
}

void CServerCommunication::DoReconnect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::DoReconnect");
    // An attempt given up (Logoff, destruction) just stops: Logoff has cleared
    // m_bReconnecting, which a newer attempt may own by now.
    VSM_LOG(LOG_LEVEL_WARNING, "Attempting to reconnect to server");
    try {
        CStatus* status = CStatus::GetStatus();
        bool noSession = false;
        bool logonUnderway = false;
        {
            // Given up before it began: the log-off, not a lost link, ended
            // the logon, and the next logon may be under way already. A
            // log-off gives the attempt up before the session goes.
            std::lock_guard lock(m_reconnectDecisionMutex);
            if (m_bReconnectAbandoned)
                return;
            noSession = status->GetSessionId() == 0 && status->GetMode() != APP_MODE_SEND_DELIVERY;
            logonUnderway = m_bLoggingOn && !m_bLoggedOn;
        }
        if (logonUnderway) {
            m_bReconnecting = false;
            // The link of a logon not yet answered: there is no logon to
            // rebuild. It fails with what ended the link (a server that
            // sends what cannot be read, or closes), and the logon's own
            // work waits for no answer.
            const int32_t error = GetMessageManager()->GetLinkLossError();
            CancelAllTxns(true);
            FireOnLogonFailed(error);
            return;
        }
        // A check the lost link never answered: this rejoin restores it all.
        m_bVersionCheckOnly = false;
        if (noSession) {
            m_bReconnecting = false;
            // Nothing to rejoin: the logon ends, and the user is told why.
            FireOnTcpError(GetMessageManager()->GetLinkLossError());
            return;
        }
        StopWaitingForReconnect();
        if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
            sink->OnReconnecting();
        {
            // Decided and blocked as one step: a Logoff between the two would
            // resume the work before this blocked it, leaving it blocked.
            std::lock_guard lock(m_reconnectDecisionMutex);
            if (m_bReconnectAbandoned)
                return;
            GetTxnHandler()->BlockNormalTxns();
        }
        if (m_bReconnectAbandoned)
            return;
        GetMessageManager()->Disconnect();
        if (m_bReconnectAbandoned)
            return;
        const ServerEndpoint server = ReadServerEndpoint();
        GetTxnHandler()->QueueExpeditedTxn(
            new CConnectTxn(server.host, static_cast<uint16_t>(server.port)));
    } catch (...) {
        m_bReconnecting = false;
        OnReconnectFailed(VSM_E_UNKNOWN);
    }
}

void CServerCommunication::OnReconnected() {
    // A log-off while the connect ran ends the attempt here.
    // The handler is gone when the facade is being destroyed.
    CTxnHandler* handler = GetTxnHandler();
    if (m_bReconnectAbandoned || !handler) {
        m_bReconnecting = false;
        return;
    }
    AddSystemConsumers();
    if (EndAttemptIfLinkLost())
        return;
    if (GetMessageManager()->WasLastControlReplyMissing()) {
        // A server that takes the link and leaves the subscription unanswered
        // would hold the login for its whole time-out too: the first
        // unanswered request ends the attempt.
        CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::OnReconnected");
        VSM_LOG(LOG_LEVEL_ERROR, "The server did not answer the subscription; the attempt ends");
        OnReconnectFailed(VSM_E_CANNOT_CONNECT);
        return;
    }
    CStatus* status = CStatus::GetStatus();
    const int32_t sessionId = status->GetSessionId();
    if (sessionId != 0 || status->GetMode() == APP_MODE_SEND_DELIVERY) {
        {
            std::lock_guard lock(m_versionMutex);
            // A log-off since the check above clears the flag after this or
            // has given the attempt up before it.
            if (m_bReconnectAbandoned) {
                m_bReconnecting = false;
                return;
            }
            m_announcedWhileRejoining.clear();
            m_nVersionAtRejoin = m_nSessionVersion;
            m_bRejoinAwaited = true;
        }
        // Before the rejoin reads the session's version: another user's
        // commit after that read is then announced. Subscribed only once the
        // rejoin was answered, it would be neither announced nor counted.
        RestoreSessionSubscriptions();
    }
    if (EndAttemptIfLinkLost())
        return;
    std::string digest;
    {
        std::lock_guard lock(m_mutex);
        digest = m_strPassword;
    }
    switch (status->GetMode()) {
    case APP_MODE_COLLABORATION: {
        if (m_bNeedIdSeeds)
            handler->QueueExpeditedTxn(new CObjectIdTxn);
        handler->QueueExpeditedTxn(
            new CLoginTxn(status->GetUserName(), digest, CLoginTxn::Secret::PASSWORD_DIGEST));
        std::set<CId> types;
        {
            std::lock_guard lock(m_mutex);
            types = m_RegisteredCustomTypes;
        }
        for (const CId& type : types)
            handler->QueueExpeditedTxn(new CRegisterCustomTypeTxn(type));
        handler->QueueExpeditedTxn(new CJoinSessionTxn(sessionId));
        break;
    }
    case APP_MODE_SEND_DELIVERY:
        handler->QueueExpeditedTxn(
            new CLoginTxn(status->GetUserName(), digest, CLoginTxn::Secret::PASSWORD_DIGEST));
        handler->QueueExpeditedTxn(new CJoinSessionTxn(sessionId));
        break;
    case APP_MODE_RECEIVE_DELIVERY:
        if (CServerTxn* receipt = FacadeHooks().CreateReceiveDeliveryTxn(status->GetUserName()))
            handler->QueueExpeditedTxn(receipt);
        else
            VSM_LOG(LOG_LEVEL_WARNING, "No delivery receipt transaction available");
        handler->QueueExpeditedTxn(new CJoinSessionTxn(sessionId));
        break;
    default:
        break;
    }
    explicit_bzero(digest.data(), digest.size());
    m_bReconnecting = false;
}

bool CServerCommunication::EndAttemptIfLinkLost() {
    CMessageManager* manager = GetMessageManager();
    if (manager->IsLinkUp())
        return false;
    if (m_bReconnectAbandoned) {
        // A log-off took the link down: it ends the attempt without a report.
        m_bReconnecting = false;
        return true;
    }
    // The rebuilt link went while its subscriptions waited (a dying server's
    // listener resets what it took): its loss found this attempt under way
    // and started none, so this attempt fails now, or the steps after it
    // would wait out their time-outs on a link that is gone.
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::EndAttemptIfLinkLost");
    VSM_LOG(LOG_LEVEL_ERROR, "The rebuilt link was lost before the logon; the attempt ends");
    const int32_t error = manager->GetLinkLossError();
    manager->Disconnect();
    OnReconnectFailed(error);
    return true;
}

void CServerCommunication::OnSneak(int32_t serverSessionVersion) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::OnSneak");
    int32_t clientVersion = 0;
    bool checkOnly = false;
    bool commitRequested = false;
    bool ownCommitTaken = false;
    {
        std::lock_guard lock(m_versionMutex);
        // Announcements of commits the server made after it read its version
        // for this rejoin may have run before this answer: they are steps
        // past that version, not steps it should hold.
        const auto later =
            std::count_if(m_announcedWhileRejoining.begin(), m_announcedWhileRejoining.end(),
                          [&](int32_t announced) { return announced > serverSessionVersion; });
        clientVersion = m_nSessionVersion - static_cast<int32_t>(later);
        m_announcedWhileRejoining.clear();
        m_bRejoinAwaited = false;
        checkOnly = m_bVersionCheckOnly.exchange(false);
        commitRequested = m_bPostCommitRequested;
        // A post reported failed without its commit's answer may have moved
        // the session one version on: that step is this client's own, no
        // change missed. It is one step more than the copy holds, steps
        // announced meanwhile included; counted under the lock that orders
        // the announcements.
        const bool ownCommitUnknown = m_bOwnCommitUnknown.exchange(false);
        if (!checkOnly && !commitRequested && ownCommitUnknown &&
            serverSessionVersion == clientVersion + 1) {
            ++m_nSessionVersion;
            ownCommitTaken = true;
        }
    }
    if (checkOnly) {
        // The check after a post settled an open difference: the link and
        // the subscriptions stand as the reconnect left them.
        if (serverSessionVersion != clientVersion)
            ReportSessionRevision(serverSessionVersion, clientVersion);
        return;
    }
    if (serverSessionVersion > clientVersion && commitRequested) {
        // The link went while the post's commit was answered: the server may
        // hold that commit, one of the steps it moved on. The post asks for
        // its answer again and is told what the server did; its outcome and
        // then the server's version settle the difference.
        VSM_LOG(LOG_LEVEL_WARNING, "Server session revision is "
                                       << serverSessionVersion << " whereas client revision is "
                                       << clientVersion << "; the post's commit decides");
        m_nUnsettledVersion = serverSessionVersion;
    } else if (ownCommitTaken) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "Server session revision " << serverSessionVersion << " counted as the own commit");
    } else if (serverSessionVersion != clientVersion) {
        ReportSessionRevision(serverSessionVersion, clientVersion);
    }
    m_nReconnectDelay = 0;
    m_nReconnectFailure = VSM_OK;
    try {
        // What the rebuilt link could not subscribe is asked for again.
        SubscribeSessionUpdates();
        StopWaitingForReconnect();
        if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
            sink->OnResetProgress();
        if (CTxnHandler* handler = GetTxnHandler())
            handler->ResumeNormalTxns();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Big problem");
    }
}

void CServerCommunication::OnRejoinedNoSession() {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::OnRejoinedNoSession");
    {
        std::lock_guard lock(m_versionMutex);
        // Only the answer to a rejoin this link awaits says the session is
        // gone: a stray one (a join still running, a rejoin given up) must
        // not end the logon.
        if (!m_bRejoinAwaited && !m_bVersionCheckOnly) {
            VSM_LOG(LOG_LEVEL_WARNING, "Ignored an answer without a session: no rejoin awaited");
            return;
        }
        m_announcedWhileRejoining.clear();
        m_bRejoinAwaited = false;
        m_bVersionCheckOnly = false;
    }
    m_nUnsettledVersion = 0;
    m_nReconnectDelay = 0;
    StopWaitingForReconnect();
    VSM_LOG(LOG_LEVEL_ERROR, "Couldn't reconnect.  The session no longer exists on the server");
    // Nothing held for the rejoin can run in a session that is gone: every
    // transaction ends, reporting its failure, and the user is told to load a
    // session again, as for a session that moved on.
    FireOnTcpError(VSM_E_SESSION_REVISION);
    if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
        sink->OnResetProgress();
}

void CServerCommunication::ReportSessionRevision(int32_t serverVersion, int32_t clientVersion) {
    VSM_LOG(LOG_LEVEL_ERROR, "Couldn't reconnect.  Server session revision is "
                                 << serverVersion << " whereas client revision is "
                                 << clientVersion);
    FireOnTcpError(VSM_E_SESSION_REVISION);
}

void CServerCommunication::SettleSessionVersion(bool postPassed, int32_t serverVersion) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::SettleSessionVersion");
    if (!postPassed) {
        // The commit was not this client's: another user's post moved the
        // session on while the link was down, and this copy missed it.
        ReportSessionRevision(serverVersion, m_nSessionVersion);
        return;
    }
    // The post passed and counted itself. Whether its commit was the one the
    // rejoin saw, or a second one made after another user's, only the
    // server's version now tells: one more rejoin reads it.
    CTxnHandler* handler = GetTxnHandler();
    const int32_t sessionId = CStatus::GetStatus()->GetSessionId();
    if (!handler || sessionId == 0) {
        m_bVersionCheckOnly = false;
        return;
    }
    m_bVersionCheckOnly = true;
    handler->QueueExpeditedTxn(new CJoinSessionTxn(sessionId));
}

void CServerCommunication::SetSessionVersion(int32_t version) {
    std::lock_guard lock(m_versionMutex);
    // While a rejoin's difference waits for the post's outcome, another
    // user's announced version may already hold this copy's own commit:
    // taken whole it would count that commit twice, or hide a change missed
    // while the link was down. It counts as that user's one step instead.
    // Likewise while the own commit's answer is still on its way: the
    // announced version may hold that commit, which the answer counts.
    // So is one announced while a rejoin's answer is awaited: taken whole,
    // it would hide a change missed while the link was down.
    const bool rejoining = m_bRejoinAwaited || m_bVersionCheckOnly;
    if (rejoining) {
        // One the copy already holds, repeated or replayed, is no step.
        const bool held = m_bRejoinAwaited && version <= m_nVersionAtRejoin;
        if (held || std::find(m_announcedWhileRejoining.begin(), m_announcedWhileRejoining.end(),
                              version) != m_announcedWhileRejoining.end())
            return;
        m_announcedWhileRejoining.push_back(version);
    }
    if (rejoining || m_nUnsettledVersion != 0 || m_bPostCommitRequested) {
        ++m_nSessionVersion;
    } else {
        m_nSessionVersion = version;
        // Taken whole, the version holds the own commit, if it was made.
        m_bOwnCommitUnknown = false;
    }
}

std::string CServerCommunication::ReconnectFailureText(int32_t error) {
    switch (error) {
    case VSM_E_CONNECTION:
        return "The server cannot be reached.";
    case VSM_E_CANNOT_CONNECT:
        return "The server did not answer.";
    case VSM_E_UNREADABLE_SERVER_MESSAGE:
        return "The server sent a message this program cannot read.";
    case VSM_E_OBJECT_DELETED:
        return CStatus::GetStatus()->GetMode() == APP_MODE_COLLABORATION
                   ? "The server no longer knows this session."
                   : "The server no longer knows this delivery.";
    case VSM_E_BAD_LOGON:
        return "The server refused the logon: invalid user name or password.";
    default: {
        const char* text = VsmErrorTableText(error);
        return text && *text ? std::string("The server refused: ") + text
                             : std::string("The server refused the reconnect.");
    }
    }
}

std::string CServerCommunication::GetReconnectFailure() {
    const int32_t error = m_nReconnectFailure.load();
    return error == VSM_OK ? std::string() : ReconnectFailureText(error);
}

void CServerCommunication::OnReconnectFailed(int32_t error) {
    m_bReconnecting = false;
    m_nReconnectFailure = error == VSM_OK ? VSM_E_UNKNOWN : error;
    {
        std::lock_guard lock(m_versionMutex);
        m_bVersionCheckOnly = false;
        m_bRejoinAwaited = false;
        m_announcedWhileRejoining.clear();
    }
    // A connect woken by the facade's destruction fails after the handler has
    // gone.
    CTxnHandler* handler = GetTxnHandler();
    if (handler)
        handler->FlushExpeditedTxns();
    if (IsRefusedForGood(error)) {
        // The server answers but refuses what the attempt asks for (the
        // session or delivery is gone, the user no longer let in): no later
        // attempt can succeed. Nothing held for the rejoin can run; every
        // transaction ends, reporting its failure, and the user is told why
        // the connection is gone.
        CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::OnReconnectFailed");
        VSM_LOG(LOG_LEVEL_ERROR, "Couldn't reconnect.  " << ReconnectFailureText(error));
        m_nReconnectDelay = 0;
        StopWaitingForReconnect();
        // The listeners hear why before the cancelled transactions report: a
        // delivery's post cancelled here is a failure that keeps its state,
        // not the user's cancel.
        if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
            sink->OnConnectionLost(error);
        m_bLoggingOn = false;
        EndAllWorkFor(error);
        if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
            sink->OnResetProgress();
        return;
    }
    // The post or download blocked meanwhile says why it does not move.
    if (handler && handler->HasQueuedNormalTxns())
        CProgressHandler::GetInstance()->AddIndeterminateTask(
            kWaitingForReconnectTask, kWaitingForReconnectText, kWaitingForReconnectPriority, false,
            nullptr);
    IVqsControlServicesEvents* sink = m_pEventsSink.load();
    if (!sink)
        return;
    const int32_t previous = m_nReconnectDelay;
    const int32_t delay =
        previous == 0 ? kFirstReconnectDelay : std::min(previous * 2, kLongestReconnectDelay);
    m_nReconnectDelay = delay;
    sink->OnReconnectFailed(delay);
}
