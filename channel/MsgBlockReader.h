#pragma once

#include "channel/VsmMsg.h"

#include <cstddef>
#include <string>

namespace vsm::msgblock {

// Turns the bytes of a received block into a heap block of its own with its
// payload rebuilt, after checking them: at least 16 bytes; size between 16 and
// the bytes received; a payload block at least 24 bytes; a payload size not
// negative and within the bytes after the block. Null, with the reason, for
// anything else, or when memory is refused.
CVsmMsg* ReadReceivedMsg(const void* bytes, size_t length, std::string& reason);

// The bytes of a received block as they came: one run, or two (the block's
// bytes, then its payload) that count as one.
struct ReceivedRuns {
    const void* head = nullptr;
    size_t headLength = 0;
    const void* tail = nullptr;
    size_t tailLength = 0;
    // Where a block of std::malloc holding the tail is, when the reader may
    // keep it: a tail that is exactly the block's payload becomes the payload
    // as it is, without a copy, and the pointer is set to null.
    void** tailBlock = nullptr;
};

// ReadReceivedMsg for two runs, with the same checks.
CVsmMsg* ReadReceivedMsg(const ReceivedRuns& runs, std::string& reason);

// The serialised form of a block: its size bytes, then its payload bytes. False
// when the block is not well formed (size below 16, a payload without a slot).
bool IsSendableMsg(const CVsmMsg* block);

} // namespace vsm::msgblock
