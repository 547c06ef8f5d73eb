/*
 * Pairs the log-off message block with the handling in Execute; sending, reading and the reason
 * text are all delegated to the block.
 */
#pragma once

#include "channel/LoggedOffBlock.h"
#include "commands/VsmServicesCmd.h"

#include <string>

// The control application logged off (402), with the reason it gives.
class CLoggedOffCmd : public CVsmServicesCmd {
public:
    CLoggedOffCmd() = default;
    explicit CLoggedOffCmd(const std::string& reason) : m_block(reason) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }
    bool ChangesWhereLoadsLand() const override { return true; }

    // An empty reason makes Execute pass true to CleanUpAfterLogOff.
    const std::string& GetReason() const { return m_block.GetReason(); }

private:
    CLoggedOffBlock m_block;
};
