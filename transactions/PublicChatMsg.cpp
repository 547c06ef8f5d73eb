/*
 * Carries one chat line for the whole session, with no destination user. An outgoing line takes
 * its topic at construction and its properties in WriteMsgBody; an incoming one is filled by
 * Initialize, which must run before Execute hands it to the event sink.
 */
#include "transactions/PublicChatMsg.h"

#include "foundation/ServerMessageClassIds.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

namespace {

std::string PublicChatTopic() {
    IServerCommunication* communication = GetServerCommunication();
    return communication ? communication->GetPublicChatTopicName() : std::string();
}

} // namespace

CPublicChatMsg::CPublicChatMsg() : CClientMessage(MSGTYPE_PUBLIC_CHAT_MSG, std::string()) {}

CPublicChatMsg::CPublicChatMsg(const std::string& text, int32_t sourceUser, int32_t chatType,
                               int32_t sessionId)
    : CClientMessage(MSGTYPE_PUBLIC_CHAT_MSG, PublicChatTopic()), m_text(text),
      m_chatType(chatType), m_sourceUser(sourceUser), m_sessionId(sessionId) {}

void CPublicChatMsg::Initialize(CMessage* message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    // A message that is not a stream message is ignored, and Execute would then report an empty
    // text from user 0.
    if (!stream)
        return;
    m_text = stream->GetStringProperty("ChatText");
    m_chatType = stream->GetInt32Property("ChatType");
    m_sourceUser = stream->GetInt32Property("SrcUserId");
}

void CPublicChatMsg::WriteMsgBody(CStreamMessage* message) {
    message->SetStringProperty("ChatText", m_text);
    message->SetInt32Property("SrcUserId", m_sourceUser);
    message->SetInt32Property("ChatType", m_chatType);
    message->SetInt32Property("SessionId", m_sessionId);
}

void CPublicChatMsg::Execute() {
    // The text pointer belongs to this object and is good only while it lives and its text is
    // unchanged.
    if (IJMSEvents* sink = GetEventSink())
        sink->OnPublicChat(m_sourceUser, m_text.c_str(), m_chatType);
}

const CId& CPublicChatMsg::GetClassId() const {
    return CLSID_PUBLIC_CHAT_MSG;
}
