/*
 * Checks an item count against what is left of a message body.
 */
#include "transactions/BodyLimits.h"

#include "transport/StreamMessage.h"

void RequireBodyItems(const CStreamMessage& message, int64_t count, int64_t itemBytes) {
    // Three items of 16 bytes need 48 bytes left; 47 throw.
    if (count < 0 || count * itemBytes > message.GetBodyBytesLeft())
        throw StreamUnderflow();
}
