/*
 * Declares a message that keeps the user's details between Initialize, which fills them in, and
 * Execute, which reports them.
 */
#pragma once

#include "transactions/ServerMessage.h"

#include <string>

// A user entered or left the session.
class CStudioUserInfoMsg : public CServerMessage {
public:
    CStudioUserInfoMsg();
    void Initialize(CMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    bool m_entered = false;
    int32_t m_userNumber = 0;
    std::string m_userName;
};
