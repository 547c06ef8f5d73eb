#pragma once

#include "platform/Export.h"

#include <cstdint>

// The message block of the command channel. It is copied byte for byte between
// the processes, so its fields keep the machine's byte order and its layout is
// fixed: code, size (bytes of the fixed block, this header included), handler id
// and payload flag at 0, 4, 8 and 12; a block with a payload (size at least 24)
// carries the payload size at 16 and a 32-bit payload slot at 20; the sender's
// own fields follow the header.
//
// The payload slot is 32 bits wide while addresses here are 64: it holds a token
// of this process's payload table, and GetPayload() turns it into the address.
// The slot's value means nothing in another process; the receiver replaces it.
//
// Blocks with fields derive from CVsmMsg (fields from byte 16) or CVsmPayloadMsg
// (fields from byte 24) and pass their own sizeof to the constructor. A block of
// a size known only at run time comes from Allocate.
struct VSM_EXPORT CVsmMsg {
    int32_t code;
    int32_t size;
    int32_t handlerId;
    int32_t hasPayload;

    // A bare 16-byte block.
    explicit CVsmMsg(int32_t code);

    // A heap block of size bytes (at least 16) from VsmAllocate, zero-filled;
    // null when memory is refused. Free it with Free.
    static CVsmMsg* Allocate(int32_t code, int32_t size);
    // Frees a heap block's payload, then the block; null is accepted.
    static void Free(CVsmMsg* block);

    // Makes this block a payload block: bytes 16 to size - 1 zeroed, hasPayload 1,
    // and, when there is data and length is above 0, a new copy of it with
    // payloadSize = length; otherwise payloadSize 0 and no payload. The
    // block's memory must hold size bytes, and size must be at least 24; false,
    // changing nothing, when it is smaller.
    bool InitWithPayload(int32_t code, int32_t size, const void* data, int32_t length);
    // Releases the payload when there is one and clears the slot.
    void FreePayload();
    // A heap copy of the size bytes, with its own copy of the payload; null when
    // memory is refused.
    CVsmMsg* Clone() const;

    // The payload's address and size; null and 0 for a block without payload.
    void* GetPayload() const;
    int32_t GetPayloadSize() const;
    // Takes a payload from VsmAllocate into the slot (the block owns it then).
    // Only for payload blocks.
    void AdoptPayload(void* payload, int32_t length);

protected:
    // For derived blocks: code and size, bytes 16 to size - 1 zeroed, no payload.
    CVsmMsg(int32_t code, int32_t size);
    CVsmMsg() = default;
};

// The header of a block with a payload.
struct VSM_EXPORT CVsmPayloadMsg : CVsmMsg {
    int32_t payloadSize;
    uint32_t payload;

protected:
    CVsmPayloadMsg(int32_t code, int32_t size) : CVsmMsg(code, size) {}
};

static_assert(sizeof(CVsmMsg) == 16);
static_assert(sizeof(CVsmPayloadMsg) == 24);

// The fixed size of every block with a payload slot.
constexpr int32_t VSM_MSG_HEADER_SIZE = 16;
constexpr int32_t VSM_MSG_PAYLOAD_HEADER_SIZE = 24;
