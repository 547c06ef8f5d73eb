/*
 * Carries out the server's answer to a login in two steps: the read methods take the properties
 * out of the message, and Execute later reports them to the event sink, the status record and the
 * server communication. A refusal has no such second step, since its addresses are reported while
 * it is read. The running transaction decides how much Execute tells: nothing when it is
 * disconnected, and no greeting or state change when it is expedited. The recipient limit takes a
 * path of its own, through a process-wide hook behind a mutex.
 */
#include "transactions/LoginResponse.h"

#include "foundation/LogScope.h"
#include "foundation/ServerMessageClassIds.h"
#include "persistence/Status.h"
#include "transactions/ServerTxn.h"
#include "transactions/TxnHandler.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"
#include "transport/StreamMessage.h"

#include <mutex>

namespace {

// The logon stage that means logged on.
constexpr int32_t kLoggedOnState = 6;
// The recipient limit when the account names none.
constexpr int32_t kDefaultRecipientLimit = 99;

std::mutex s_hookMutex;
CLoginResponse::RecipientLimitHook s_recipientLimitHook;

void SetRecipientLimit(int32_t limit) {
    // The hook is called with the mutex held, so replacing it waits for a call in progress. The
    // hook must not install another one itself: std::mutex is not recursive, and the thread would
    // block on itself.
    std::lock_guard lock(s_hookMutex);
    if (s_recipientLimitHook)
        s_recipientLimitHook(limit);
}

} // namespace

void CLoginResponse::SetRecipientLimitHook(RecipientLimitHook hook) {
    std::lock_guard lock(s_hookMutex);
    s_recipientLimitHook = std::move(hook);
}

void CLoginResponse::ReadSuccessBody(CStreamMessage* message) {
    m_userName = message->GetStringProperty("UserName");
    m_userId = message->GetInt32Property("UserId");
    m_sessionListUrl = message->GetStringProperty("SessionListUrl");
    m_supportUrl = message->GetStringProperty("SupportUrl");
    m_networkUrl = message->GetStringProperty("VesmarNetworkUrl");
    m_messagesUrl = message->GetStringProperty("MessagesUrl");
    m_welcome = message->GetStringProperty("Welcome");
    m_updateUrl = message->GetStringProperty("UpdateUrl");
    m_numMessages = message->GetInt32Property("NumMessages");
    m_kova = message->GetBoolProperty("Kova");
    m_doPings = message->GetBoolProperty("DoPings");
    m_hostName = message->GetStringProperty("Hostname");
    // The server offers cache mirrors: joining a session without a mirror
    // configuration then asks for one (the only way to the mirror settings).
    m_sorvane = message->GetBoolProperty("Sorvane");
    // Unlike the fields around it, the limit takes effect during reading, before Execute and
    // whether or not Execute finds the login disconnected. A count of 0 becomes 99; a count of 5
    // stays 5.
    if (CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY) {
        const int32_t recipients = message->GetInt32Property("NumRecipients");
        SetRecipientLimit(recipients == 0 ? kDefaultRecipientLimit : recipients);
    }
    m_sessionToJoin = message->GetInt32Property("SessionId");
}

// An update address wins: when there is one, the migration address is not even read. Both go out
// through the same event, so the receiver cannot tell which of the two it got.
void CLoginResponse::ReadFailureBody(CStreamMessage* message) {
    IServerCommunication* communication = GetServerCommunication();
    m_updateUrl = message->GetStringProperty("UpdateUrl");
    if (!m_updateUrl.empty()) {
        if (communication)
            communication->FireOnUpdateAvailable(m_updateUrl.c_str());
        return;
    }
    m_migrationUrl = message->GetStringProperty("MigrationUrl");
    if (!m_migrationUrl.empty() && communication)
        communication->FireOnUpdateAvailable(m_migrationUrl.c_str());
}

void CLoginResponse::Execute() {
    CLogScope scope(LOG_SOURCE_SCOM, "CLoginResponse::Execute");
    CTxnHandler* handler = GetTxnHandler();
    // With no handler or no running transaction the answer counts as an ordinary logon: neither
    // disconnected nor expedited.
    CServerTxn* running = handler ? handler->GetCurrentTxn() : nullptr;
    if (running && running->IsDisconnected())
        return;
    const bool expedited = running && running->IsExpedited();
    IJMSEvents* sink = GetEventSink();
    IServerCommunication* communication = GetServerCommunication();
    if (sink)
        sink->SetKovaFlag(m_kova);
    CStatus::GetStatus()->SetSorvane(m_sorvane);
    // The timestamp is not in this message. CLoginTxn::OnResponse hands it over, and must have
    // done so before Execute runs, or the sink gets an empty one.
    if (sink)
        sink->OnLoggedOn(m_userId, m_userName, m_loginTimestamp);
    if (communication) {
        communication->SubscribeAjcTopic();
        // A reconnect's login subscribes to the topic again like a first logon, but leaves the
        // connection state alone and does not repeat the update notice.
        if (!expedited) {
            communication->SetConnectionState(kLoggedOnState);
            if (!m_updateUrl.empty())
                communication->FireOnUpdateAvailable(m_updateUrl.c_str());
        }
    }
    // The addresses are set again on a reconnect too, as is the count of waiting messages below;
    // only the chat lines are held back.
    if (sink && CStatus::GetStatus()->GetMode() == APP_MODE_COLLABORATION) {
        sink->SetUrl("MYVESMAR", m_sessionListUrl.c_str());
        sink->SetUrl("HELP", m_supportUrl.c_str());
        sink->SetUrl("VESMARNETWORK", m_networkUrl.c_str());
        sink->SetUrl("MESSAGES", m_messagesUrl.c_str());
        // The welcome greets a logon; a reconnect's login would repeat it in
        // the chat each time the link comes back.
        if (!expedited) {
            sink->OnPublicChat(0, m_welcome.c_str(), 0);
            if (!m_hostName.empty())
                sink->OnPublicChat(0, ("Connected to: " + m_hostName).c_str(), 0);
        }
        if (m_numMessages > 0)
            sink->OnMessagesWaiting(m_numMessages);
    }
    if (m_doPings) {
        if (CMessageManager* manager = GetMessageManager())
            manager->StartPingThread();
    }
    VSM_LOG(LOG_LEVEL_INFO,
            "User " << m_userName << " id " << m_userId << " connected to " << m_hostName);
    if (m_doPings)
        VSM_LOG(LOG_LEVEL_INFO, "Pings enabled");
    // Comes last, so that the sink has heard of the logon and has its addresses before it is asked
    // to join. An id of 0 means there is no session to join.
    if (m_sessionToJoin != 0 && sink)
        sink->OnJoinSessionRequest(m_sessionToJoin);
}

const CId& CLoginResponse::GetClassId() const {
    return CLSID_LOGIN_RESPONSE;
}
