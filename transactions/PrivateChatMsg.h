#pragma once

#include "transactions/ClientMessage.h"

#include <string>

// A chat line from one user to another, received or sent.
class CPrivateChatMsg : public CClientMessage {
public:
    // As read from the wire.
    CPrivateChatMsg();
    // To send, to the session's private chat topic.
    CPrivateChatMsg(const std::string& text, int32_t sourceUser, int32_t destinationUser,
                    int32_t chatType, int32_t sessionId);

    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;
    void WriteMsgBody(CStreamMessage* message) override;

private:
    std::string m_text;
    int32_t m_chatType = 0;
    int32_t m_sourceUser = 0;
    int32_t m_destinationUser = 0;
    int32_t m_sessionId = -1;
};
