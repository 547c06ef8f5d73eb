#pragma once

#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsg.h"

#include <cstdint>

class CPersistentMemoryBuffer;

// The blocks that hand objects to a user (MSG_SET_OWNERSHIP, 110) and ask a
// user for them (MSG_REQUEST_OWNERSHIP, 111), both to the control
// application's server communication:
//   0  code, 4 size (28), 8 handler id, 12 payload flag (1),
//   16 payload size, 20 payload slot,
//   24 user number: the new owner (110) or the objects' holder (111).
// The payload is the object ids in the stream form: a 32-bit count, then each
// id as four 32-bit words, all big-endian. The struct only lays the block
// out: Write writes it.
struct COwnershipMsg : CVsmPayloadMsg {
    int32_t userNumber;

    COwnershipMsg() = delete;

    // The block of the code with the ids' stream as payload. Throws
    // std::bad_alloc when memory is refused.
    static CCmdBlockWriter Write(int32_t code, int32_t userNumber,
                                 const CPersistentMemoryBuffer& ids);
};

static_assert(sizeof(COwnershipMsg) == 28);
