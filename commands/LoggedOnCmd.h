/*
 * Carries the user name, user id and Kova flag of a logon in a message block, which does the
 * sending and reading; Execute applies the three values to the services.
 */
#pragma once

#include "channel/LoggedOnBlock.h"
#include "commands/VsmServicesCmd.h"

#include <string>

// The user logged on (401); Initialize installs the sender's identifier seeds.
class CLoggedOnCmd : public CVsmServicesCmd {
public:
    // Starts from a default block, to be filled by Initialize.
    CLoggedOnCmd() = default;
    CLoggedOnCmd(const std::string& userName, int32_t userId, bool kova)
        : m_block(userName, userId, kova) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    const std::string& GetUserName() const { return m_block.GetUserName(); }
    int32_t GetUserId() const { return m_block.GetUserId(); }
    bool IsKova() const { return m_block.IsKova(); }

private:
    CLoggedOnBlock m_block;
};
