/*
 * Copies the announced bytes into a new buffer owned by the caller. The size is checked first, so
 * an impossible one creates no buffer.
 */
#include "transactions/OwnershipBody.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "transactions/BodyLimits.h"
#include "transport/StreamMessage.h"

std::unique_ptr<CPersistentMemoryBuffer> ReadOwnershipBody(CStreamMessage& message) {
    const int32_t size = message.GetInt32Property("BodySize");
    if (size <= 0)
        return nullptr;
    RequireBodyItems(message, size, 1);
    auto body = std::make_unique<CPersistentMemoryBuffer>(kMessageStoreGrowth);
    message.ReadBodyToStore(body.get(), size);
    // Rewound so that the caller starts at the first byte.
    body->ResetPosition();
    return body;
}
