#pragma once

#include "channel/InitializeOwnershipBlock.h"
#include "commands/VsmServicesCmd.h"

// The session's ownership table (423).
class CInitializeOwnershipCmd : public CVsmServicesCmd {
public:
    CInitializeOwnershipCmd() = default;
    // The store stays with the caller.
    explicit CInitializeOwnershipCmd(CPersistentMemoryBuffer* table) : m_block(table) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    // Without a table nothing is sent.
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    // The ownership table; after Initialize the command owns it.
    CPersistentMemoryBuffer* GetTable() const { return m_block.GetTable(); }

private:
    CInitializeOwnershipBlock m_block;
};
