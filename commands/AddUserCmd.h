#pragma once

#include "commands/VsmServicesCmd.h"

#include <string>

// A user joined the session (421): the user's number and name.
class CAddUserCmd : public CVsmServicesCmd {
public:
    CAddUserCmd() = default;
    CAddUserCmd(int32_t userNumber, const std::string& userName);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    int32_t GetUserNumber() const { return m_userNumber; }
    const std::string& GetUserName() const { return m_userName; }

private:
    int32_t m_userNumber = 0;
    std::string m_userName;
};
