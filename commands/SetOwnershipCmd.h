#pragma once

#include "channel/SetOwnershipBlock.h"
#include "commands/OwnershipListCmd.h"

// Objects got a new holder (419): the owner's user number and the objects.
class CSetOwnershipCmd : public COwnershipListCmd {
public:
    CSetOwnershipCmd() : COwnershipListCmd(CSetOwnershipBlock()) {}
    // What the command is given stays with the caller.
    CSetOwnershipCmd(CPersistentMemoryBuffer* identifiers, int32_t userNumber)
        : COwnershipListCmd(CSetOwnershipBlock(identifiers, userNumber)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
