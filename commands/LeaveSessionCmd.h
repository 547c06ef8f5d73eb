#pragma once

#include "channel/LeaveSessionBlock.h"
#include "commands/VsmServicesCmd.h"

// The user left the session (411). The block is the bare 16-byte header.
class CLeaveSessionCmd : public CVsmServicesCmd {
public:
    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }
    bool ChangesWhereLoadsLand() const override { return true; }

private:
    CLeaveSessionBlock m_block;
};
