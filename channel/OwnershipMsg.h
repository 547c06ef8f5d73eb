#pragma once

#include "channel/VsmMsg.h"

#include <cstdint>

// The blocks that hand objects to a user (MSG_SET_OWNERSHIP, 110) and ask a
// user for them (MSG_REQUEST_OWNERSHIP, 111), both to the control
// application's server communication:
//   0  code, 4 size (28), 8 handler id, 12 payload flag (1),
//   16 payload size, 20 payload slot,
//   24 user number: the new owner (110) or the objects' holder (111).
// The payload is the object ids in the stream form: a 32-bit count, then each
// id as four 32-bit words, all big-endian.
struct COwnershipMsg : CVsmPayloadMsg {
    int32_t userNumber = 0;

    explicit COwnershipMsg(int32_t code) : CVsmPayloadMsg(code, sizeof(COwnershipMsg)) {}
};

static_assert(sizeof(COwnershipMsg) == 28);
