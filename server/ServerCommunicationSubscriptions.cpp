// The server destinations, their listeners and when each is subscribed.
#include "server/ServerCommunication.h"

#include "foundation/LogScope.h"
#include "foundation/VsmException.h"
#include "persistence/Status.h"
#include "transactions/Listener.h"
#include "transactions/QueueListener.h"
#include "transport/ConsumerEntry.h"
#include "transport/MessageManager.h"

#include <exception>
#include <functional>

namespace {

constexpr const char* kSystemChatTopic = "t_com_vesmar_system_chat";
constexpr const char* kSystemRequestsQueue = "q_com_vesmar_system_requests";
constexpr const char* kAjcTopic = "t_com_vesmar_system_ajc";
constexpr const char* kSessionSystemTopic = "t_com_vesmar_session_system";
constexpr const char* kPublicChatTopic = "t_com_vesmar_session_chat_public";
constexpr const char* kPrivateChatTopic = "t_com_vesmar_session_chat_private";
constexpr const char* kSessionRequestsQueue = "q_com_vesmar_session_requests";
constexpr const char* kSessionUpdatesTopic = "t_com_vesmar_session_updates";

// A text as a selector literal's content: an apostrophe is written twice, so
// that a name cannot end the literal and rewrite the selector.
std::string Quoted(const std::string& text) {
    std::string quoted;
    quoted.reserve(text.size());
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted;
}

// A comparison of a property with a text taken as it stands. An ordinary text
// goes in as it is, byte for byte the selector the server expects; only a
// text holding an apostrophe, "%", "_" or the escape character is quoted and
// escaped, with the escape clause, so that a user named "ann_b" is not also
// "annxb" and no name can end the literal.
std::string LikeExactly(const std::string& property, const std::string& text, bool negate = false) {
    const char* comparison = negate ? " NOT LIKE '" : " like '";
    if (text.find_first_of("'%_\\") == std::string::npos)
        return property + comparison + text + "'";
    std::string pattern;
    for (char c : Quoted(text)) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return property + comparison + pattern + "' ESCAPE '\\'";
}

// Entries for deletion carry neither listener nor selector.
ConsumerEntry Removal(const char* destination) {
    return ConsumerEntry{destination, nullptr, ""};
}

// A control request's result. The control lock another request holds past
// the lock's time-out fails this one as a refusal would: the library's block
// that asked for it gets an answer, never an exception in the program's loop.
int32_t ControlRequestResult(const std::function<int32_t()>& request) {
    try {
        return request();
    } catch (const CVsmException& failure) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "Control request not made: 0x" << std::hex << failure.GetVsmErrorType());
        return failure.GetVsmErrorType();
    }
}

} // namespace

void CServerCommunication::CreateListeners() {
    m_pSessionSystemListener = std::make_unique<CListener>(false);
    m_pSystemChatListener = std::make_unique<CListener>(false);
    m_pAjcListener = std::make_unique<CListener>(true);
    m_pPublicChatListener = std::make_unique<CListener>(false);
    m_pPrivateChatListener = std::make_unique<CListener>(false);
    m_pSessionRequestsListener = std::make_unique<CQueueListener>();
    m_pSessionUpdatesListener = std::make_unique<CListener>(false);
    m_pSystemRequestsListener = std::make_unique<CQueueListener>();
    for (CListener* listener : {m_pSessionSystemListener.get(), m_pSystemChatListener.get(),
                                m_pAjcListener.get(), m_pPublicChatListener.get(),
                                m_pPrivateChatListener.get(), m_pSessionUpdatesListener.get()})
        listener->SetEventSink(this);
    m_pSessionRequestsListener->SetEventSink(this);
    m_pSystemRequestsListener->SetEventSink(this);
}

void CServerCommunication::AddSystemConsumers() {
    RemoveAllConsumers();
    const std::string& user = CStatus::GetStatus()->GetUserName();
    GetMessageManager()->AddConsumers(
        {{kSystemChatTopic, m_pSystemChatListener.get(), LikeExactly("UserName", user)},
         {kSystemRequestsQueue, m_pSystemRequestsListener.get(), ""}});
}

void CServerCommunication::SubscribeAjcTopic() {
    std::string timestamp;
    {
        std::lock_guard lock(m_mutex);
        timestamp = m_strLoginTimestamp;
    }
    const std::string& user = CStatus::GetStatus()->GetUserName();
    GetMessageManager()->AddConsumers(
        {{kAjcTopic, m_pAjcListener.get(),
          LikeExactly("UserName", user) + " and " + LikeExactly("Timestamp", timestamp)}});
}

void CServerCommunication::SubscribeSessionUpdates() {
    // Session topics the join could not subscribe are asked for again first:
    // without them chat and session events reach nobody.
    const int32_t sessionId = CStatus::GetStatus()->GetSessionId();
    if (sessionId > 0 && !m_bSessionConsumersAdded)
        m_bSessionConsumersAdded = AddSessionConsumers(sessionId);
    if (m_bReceivingSessionUpdates)
        return;
    std::string selector;
    {
        std::lock_guard lock(m_mutex);
        selector = m_strUpdatesSelector;
    }
    const int32_t result = ControlRequestResult([&] {
        return GetMessageManager()->AddConsumers(
            {{kSessionRequestsQueue, m_pSessionRequestsListener.get(), ""},
             {kSessionUpdatesTopic, m_pSessionUpdatesListener.get(), selector}});
    });
    // A refusal lost the updates: the next request of the library asks again.
    if (result == 0)
        m_bReceivingSessionUpdates = true;
    else
        VSM_LOG(LOG_LEVEL_WARNING, "Session updates not subscribed: 0x" << std::hex << result);
}

void CServerCommunication::UnsubscribeSessionUpdates() {
    if (!m_bReceivingSessionUpdates)
        return;
    // Gone from the table whatever the server hears: nothing reaches their
    // listeners any more.
    ControlRequestResult([] {
        return GetMessageManager()->DeleteConsumers(
            {Removal(kSessionRequestsQueue), Removal(kSessionUpdatesTopic)});
    });
    m_bReceivingSessionUpdates = false;
}

bool CServerCommunication::AddSessionConsumers(int32_t sessionId) {
    CStatus* status = CStatus::GetStatus();
    const std::string session = "SessionId = " + std::to_string(sessionId);
    const std::string user = std::to_string(status->GetUserId());
    const std::string& name = status->GetUserName();
    {
        std::lock_guard lock(m_mutex);
        m_strSessionSelector = session;
    }
    VSM_LOG(LOG_LEVEL_VERBOSE, "Adding consumers - " << session);
    const int32_t result = ControlRequestResult([&] {
        return GetMessageManager()->AddConsumers(
            {{kSessionSystemTopic, m_pSessionSystemListener.get(),
              session + " AND (" + LikeExactly("ExcludeUser", name, true) + ")"},
             {kPublicChatTopic, m_pPublicChatListener.get(), session},
             {kPrivateChatTopic, m_pPrivateChatListener.get(),
              session + " AND (SrcUserId = " + user + " or DestUserId = " + user + ")"}});
    });
    {
        std::lock_guard lock(m_mutex);
        m_strUpdatesSelector = session + " AND UserId <> " + user;
    }
    if (result == 0)
        return true;
    // Like refused updates: the next request of the library asks again.
    VSM_LOG(LOG_LEVEL_WARNING, "Session topics not subscribed: 0x" << std::hex << result);
    return false;
}

void CServerCommunication::RestoreSessionSubscriptions() {
    try {
        m_bSessionConsumersAdded = AddSessionConsumers(CStatus::GetStatus()->GetSessionId());
        SubscribeSessionUpdates();
    } catch (...) {
        // The rejoin asks for what is missing again.
        VSM_LOG(LOG_LEVEL_ERROR, "Big problem");
    }
}

void CServerCommunication::RemoveSessionConsumers() {
    if (!m_bSessionConsumersAdded)
        return;
    VSM_LOG(LOG_LEVEL_VERBOSE, "Deleting consumers");
    GetMessageManager()->DeleteConsumers(
        {Removal(kSessionSystemTopic), Removal(kPublicChatTopic), Removal(kPrivateChatTopic)});
    m_bSessionConsumersAdded = false;
}

void CServerCommunication::RemoveAllConsumers() {
    try {
        CMessageManager* manager = GetMessageManager();
        // The session flag stays: after a reconnect it still tells that the
        // session topics exist.
        if (m_bSessionConsumersAdded)
            manager->DeleteConsumers({Removal(kSessionSystemTopic), Removal(kPublicChatTopic),
                                      Removal(kPrivateChatTopic)});
        if (m_bLoggedOn)
            manager->DeleteConsumers(
                {Removal(kSystemChatTopic), Removal(kAjcTopic), Removal(kSystemRequestsQueue)});
        UnsubscribeSessionUpdates();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_WARNING, "Logoff failed!");
    }
}
