#pragma once

#include "channel/OwnershipListBlock.h"
#include "channel/VsmMsgCodes.h"

// Another user asks for objects (420): the requesting user's number and the objects.
class CRequestOwnershipBlock : public COwnershipListBlock {
public:
    CRequestOwnershipBlock()
        : COwnershipListBlock(MSG_REQUEST_OWNERSHIP_NOTIFICATION, "CRequestOwnershipCmd", nullptr,
                              0) {}
    // What the command is given stays with the caller.
    CRequestOwnershipBlock(CPersistentMemoryBuffer* identifiers, int32_t userNumber)
        : COwnershipListBlock(MSG_REQUEST_OWNERSHIP_NOTIFICATION, "CRequestOwnershipCmd",
                              identifiers, userNumber) {}
};
