#pragma once

#include "transactions/ClientMessage.h"

#include <string>

// A chat line to everybody in the session, received or sent.
class CPublicChatMsg : public CClientMessage {
public:
    // As read from the wire.
    CPublicChatMsg();
    // To send, to the session's public chat topic.
    CPublicChatMsg(const std::string& text, int32_t sourceUser, int32_t chatType,
                   int32_t sessionId);

    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;
    void WriteMsgBody(CStreamMessage* message) override;

    const std::string& GetText() const { return m_text; }
    int32_t GetSessionId() const { return m_sessionId; }

private:
    std::string m_text;
    int32_t m_chatType = 0;
    int32_t m_sourceUser = 0;
    // Not read from the wire: a received line stays at -1.
    int32_t m_sessionId = -1;
};
