/*
 * Builds the client's ping frame by writing the magic alone; a failed buffer write returns false.
 */
#include "transport/PingMessage.h"

#include "foundation/PersistentMemoryBuffer.h"

bool CPingMessage::BuildFrame(CPersistentMemoryBuffer& frame) const {
    frame << static_cast<uint32_t>(MSG_MAGIC_PING);
    return !frame.IsFailed();
}
