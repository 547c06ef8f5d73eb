#pragma once

#include "channel/RequestOwnershipBlock.h"
#include "commands/OwnershipListCmd.h"

// Another user asks for objects (420): the requesting user's number and the objects.
class CRequestOwnershipCmd : public COwnershipListCmd {
public:
    CRequestOwnershipCmd() : COwnershipListCmd(CRequestOwnershipBlock()) {}
    // What the command is given stays with the caller.
    CRequestOwnershipCmd(CPersistentMemoryBuffer* identifiers, int32_t userNumber)
        : COwnershipListCmd(CRequestOwnershipBlock(identifiers, userNumber)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
};
