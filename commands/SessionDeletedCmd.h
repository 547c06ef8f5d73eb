#pragma once

#include "channel/SessionDeletedBlock.h"
#include "commands/VsmServicesCmd.h"

// The session's studio project was deleted (413). The block is the bare 16-byte header.
class CSessionDeletedCmd : public CVsmServicesCmd {
public:
    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }
    bool ChangesWhereLoadsLand() const override { return true; }

private:
    CSessionDeletedBlock m_block;
};
