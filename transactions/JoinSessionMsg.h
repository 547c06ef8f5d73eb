#pragma once

#include "transactions/ServerMessage.h"

// The server asks the client to join a session.
class CJoinSessionMsg : public CServerMessage {
public:
    CJoinSessionMsg();
    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    int32_t m_sessionId = 0;
};
