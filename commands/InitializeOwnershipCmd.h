#pragma once

#include "commands/CmdPayloadBuffer.h"
#include "commands/VsmServicesCmd.h"

// The session's ownership table (423). The payload holds the number of users,
// then for each user the user number, a count and that many identifiers, all
// big-endian.
class CInitializeOwnershipCmd : public CVsmServicesCmd {
public:
    CInitializeOwnershipCmd() = default;
    // The store stays with the caller.
    explicit CInitializeOwnershipCmd(CPersistentMemoryBuffer* table) : m_table(table) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    // Without a table nothing is sent.
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    // The ownership table; after Initialize the command owns it.
    CPersistentMemoryBuffer* GetTable() const { return m_table.Get(); }

private:
    CCmdPayloadBuffer m_table;
};
