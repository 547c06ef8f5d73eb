/*
 * Carries one chat line between two users in both directions. To send, the long constructor picks
 * the topic and WriteMsgBody puts the fields into the message; on receipt, Initialize reads them
 * back by the same property names and Execute passes them to the event sink.
 */
#include "transactions/PrivateChatMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

namespace {

std::string PrivateChatTopic() {
    IServerCommunication* communication = GetServerCommunication();
    // Without a server communication the message gets an empty topic name instead of failing here.
    return communication ? communication->GetPrivateChatTopicName() : std::string();
}

} // namespace

CPrivateChatMsg::CPrivateChatMsg() : CClientMessage(MSGTYPE_PRIVATE_CHAT_MSG, std::string()) {}

CPrivateChatMsg::CPrivateChatMsg(const std::string& text, int32_t sourceUser,
                                 int32_t destinationUser, int32_t chatType, int32_t sessionId)
    : CClientMessage(MSGTYPE_PRIVATE_CHAT_MSG, PrivateChatTopic()), m_text(text),
      m_chatType(chatType), m_sourceUser(sourceUser), m_destinationUser(destinationUser),
      m_sessionId(sessionId) {}

void CPrivateChatMsg::Initialize(CMessage* message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    // A message of another kind leaves the text empty and the numbers at 0.
    if (!stream)
        return;
    m_text = stream->GetStringProperty("ChatText");
    m_chatType = stream->GetInt32Property("ChatType");
    m_sourceUser = stream->GetInt32Property("SrcUserId");
    m_destinationUser = stream->GetInt32Property("DestUserId");
}

void CPrivateChatMsg::WriteMsgBody(CStreamMessage* message) {
    message->SetStringProperty("ChatText", m_text);
    message->SetInt32Property("SrcUserId", m_sourceUser);
    message->SetInt32Property("DestUserId", m_destinationUser);
    message->SetInt32Property("ChatType", m_chatType);
    message->SetInt32Property("SessionId", m_sessionId);
}

void CPrivateChatMsg::Execute() {
    // Both user numbers are passed on unchecked, so a line this user sent is reported like one
    // received.
    if (IJMSEvents* sink = GetEventSink())
        sink->OnPrivateChat(m_sourceUser, m_destinationUser, m_text.c_str(), m_chatType);
}

const CId& CPrivateChatMsg::GetClassId() const {
    return CLSID_PRIVATE_CHAT_MSG;
}
