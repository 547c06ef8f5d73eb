/*
 * Builds an ownership block with the id stream as its payload and the user number in the one field
 * of its own.
 */
#include "channel/OwnershipMsg.h"

#include "foundation/PersistentMemoryBuffer.h"

#include <cstddef>

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Base and derived struct both have fields, so the type isn't standard-layout and GCC would warn
// about offsetof.
constexpr int32_t kUserNumberAt = offsetof(COwnershipMsg, userNumber);
#pragma GCC diagnostic pop

} // namespace

CCmdBlockWriter COwnershipMsg::Write(int32_t code, int32_t userNumber,
                                     const CPersistentMemoryBuffer& ids) {
    CCmdBlockWriter block(code, sizeof(COwnershipMsg), ids.GetBuffer(), ids.GetSize());
    block.PutLong(kUserNumberAt, userNumber);
    return block;
}
