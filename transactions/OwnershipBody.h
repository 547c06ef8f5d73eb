#pragma once

#include <cstdint>
#include <memory>

class CPersistentMemoryBuffer;
class CStreamMessage;

// The ownership body announced by "BodySize": that many bytes of the message
// body in a new buffer, or null for a size of 0 or less. A size the body cannot
// hold throws the readers' underflow.
std::unique_ptr<CPersistentMemoryBuffer> ReadOwnershipBody(CStreamMessage& message);
