/*
 * Keeps the user's number and name in one block, which Initialize fills from a received message or
 * the second constructor from values; Send and Execute then both work from that block, so no
 * second copy can disagree.
 */
#pragma once

#include "channel/AddUserBlock.h"
#include "commands/VsmServicesCmd.h"

#include <string>

// A user joined the session (421): the user's number and name.
class CAddUserCmd : public CVsmServicesCmd {
public:
    CAddUserCmd() = default;
    CAddUserCmd(int32_t userNumber, const std::string& userName) : m_block(userNumber, userName) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    int32_t GetUserNumber() const { return m_block.GetUserNumber(); }
    const std::string& GetUserName() const { return m_block.GetUserName(); }

private:
    CAddUserBlock m_block;
};
