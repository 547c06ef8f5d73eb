/*
 * Holds one change between Initialize, which reads it, and Execute, which reports it; as a
 * received message it writes no body.
 */
#pragma once

#include "transactions/ClientMessage.h"

// A user's permission level in a session changed.
class CPermissionsChangedMsg : public CClientMessage {
public:
    CPermissionsChangedMsg();
    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;
    void WriteMsgBody(CStreamMessage*) override {}

private:
    int32_t m_level = 0;
    int32_t m_userNumber = 0;
    int32_t m_sessionId = 0;
};
