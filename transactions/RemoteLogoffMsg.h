#pragma once

#include "transactions/ServerMessage.h"

#include <string>

// The server logged this user off (for example, a logon elsewhere).
class CRemoteLogoffMsg : public CServerMessage {
public:
    CRemoteLogoffMsg();
    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    std::string m_reason;
};
