#pragma once

#include "channel/OwnershipListBlock.h"
#include "channel/VsmMsgCodes.h"

// Objects got a new holder (419): the owner's user number and the objects.
class CSetOwnershipBlock : public COwnershipListBlock {
public:
    CSetOwnershipBlock()
        : COwnershipListBlock(MSG_SET_OWNERSHIP_NOTIFICATION, "CSetOwnershipCmd", nullptr, 0) {}
    // What the command is given stays with the caller.
    CSetOwnershipBlock(CPersistentMemoryBuffer* identifiers, int32_t userNumber)
        : COwnershipListBlock(MSG_SET_OWNERSHIP_NOTIFICATION, "CSetOwnershipCmd", identifiers,
                              userNumber) {}
};
