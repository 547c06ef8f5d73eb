#pragma once

#include "channel/CmdPayloadBuffer.h"

struct CVsmMsg;

// The session's ownership table (423). The payload holds the number of users,
// then for each user the user number, a count and that many identifiers, all
// big-endian.
class CInitializeOwnershipBlock {
public:
    CInitializeOwnershipBlock() = default;
    // The store stays with the caller.
    explicit CInitializeOwnershipBlock(CPersistentMemoryBuffer* table) : m_table(table) {}

    // The ownership table; after Initialize the block owns it.
    CPersistentMemoryBuffer* GetTable() const { return m_table.Get(); }

    // Without a table nothing is sent.
    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    CCmdPayloadBuffer m_table;
};
