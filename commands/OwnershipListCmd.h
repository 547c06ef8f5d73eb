#pragma once

#include "channel/OwnershipListBlock.h"
#include "commands/VsmServicesCmd.h"
#include "foundation/VesmarId.h"

#include <utility>
#include <vector>

// The commands that carry a user's number and a list of identifiers (419,
// 420).
class COwnershipListCmd : public CVsmServicesCmd {
public:
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    // The identifier list; after Initialize the command owns it.
    CPersistentMemoryBuffer* GetIdentifiers() const { return m_block.GetIdentifiers(); }
    int32_t GetUserNumber() const { return m_block.GetUserNumber(); }

protected:
    explicit COwnershipListCmd(COwnershipListBlock block) : m_block(std::move(block)) {}

    // The identifier list read from its start; false without a list, and
    // false and logged with what the command then leaves undone when the
    // list is malformed.
    bool ReadIdentifiers(std::vector<CVesmarId>& ids, const char* leftUndone) const;

private:
    COwnershipListBlock m_block;
};
