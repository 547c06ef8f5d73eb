/*
 * Puts type, destination and the subclass's body into one message, which Send passes on.
 */
#include "transactions/ClientMessage.h"

#include "transport/MessageManager.h"
#include "transport/StreamMessage.h"

std::unique_ptr<CStreamMessage> CClientMessage::BuildMessage() {
    auto message = std::make_unique<CStreamMessage>();
    message->SetInt32Property("MsgType", GetMsgType());
    message->SetDestination(m_destination);
    WriteMsgBody(message.get());
    return message;
}

void CClientMessage::Send() {
    std::unique_ptr<CStreamMessage> message = BuildMessage();
    // With no manager the message is simply dropped; either way it is freed when Send returns.
    if (CMessageManager* manager = GetMessageManager())
        manager->Send(message.get());
}
