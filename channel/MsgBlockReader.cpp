/*
 * Rebuilds a heap block from received bytes and tells whether a block is fit to be serialised. The
 * single-run overload wraps its bytes as a head without a tail and passes them to the two-run one,
 * which checks sizes on a local copy of the header before it allocates anything. CopyOut relies on
 * those checks, as it has no bounds test of its own.
 */
#include "channel/MsgBlockReader.h"

#include "foundation/Memory.h"

#include <algorithm>
#include <cstring>

namespace vsm::msgblock {

namespace {

// Copies count bytes from offset of the runs joined; the caller has checked
// that they lie within them.
void CopyOut(const ReceivedRuns& runs, size_t offset, void* target, size_t count) {
    // A range may straddle the two runs: with a head of 24 bytes, offset 20 and count 8, 4 bytes
    // come from the head, then offset becomes 24 and the other 4 come from the start of the tail.
    auto* out = static_cast<unsigned char*>(target);
    if (offset < runs.headLength) {
        const size_t fromHead = std::min(count, runs.headLength - offset);
        std::memcpy(out, static_cast<const unsigned char*>(runs.head) + offset, fromHead);
        out += fromHead;
        count -= fromHead;
        offset = runs.headLength;
    }
    if (count > 0)
        std::memcpy(out, static_cast<const unsigned char*>(runs.tail) + (offset - runs.headLength),
                    count);
}

} // namespace

CVsmMsg* ReadReceivedMsg(const void* bytes, size_t length, std::string& reason) {
    ReceivedRuns runs;
    runs.head = bytes;
    runs.headLength = bytes ? length : 0;
    if (!bytes && length > 0) {
        reason = "shorter than a block header";
        return nullptr;
    }
    return ReadReceivedMsg(runs, reason);
}

CVsmMsg* ReadReceivedMsg(const ReceivedRuns& runs, std::string& reason) {
    const size_t length = (runs.head ? runs.headLength : 0) + (runs.tail ? runs.tailLength : 0);
    if ((!runs.head && runs.headLength > 0) || (!runs.tail && runs.tailLength > 0) ||
        length < VSM_MSG_HEADER_SIZE) {
        reason = "shorter than a block header";
        return nullptr;
    }
    // The header is copied out first because the bytes may be unaligned or split between the runs.
    CVsmMsg header(0);
    CopyOut(runs, 0, &header, VSM_MSG_HEADER_SIZE);
    // The lower bound is tested first, so a negative size is refused before the cast could turn it
    // into a huge unsigned number.
    if (header.size < VSM_MSG_HEADER_SIZE || static_cast<size_t>(header.size) > length) {
        reason = "block size outside the bytes received";
        return nullptr;
    }
    if (header.hasPayload != 0 && header.hasPayload != 1) {
        reason = "payload flag neither 0 nor 1";
        return nullptr;
    }
    int32_t payloadSize = 0;
    if (header.hasPayload == 1) {
        if (header.size < VSM_MSG_PAYLOAD_HEADER_SIZE) {
            reason = "payload block shorter than 24 bytes";
            return nullptr;
        }
        // The payload size is the first field after the header.
        CopyOut(runs, VSM_MSG_HEADER_SIZE, &payloadSize, sizeof payloadSize);
        // The subtraction can't wrap, as size was found to be within length. With 34 bytes and a
        // block of 24, a payload size of 10 passes and 11 is refused.
        if (payloadSize < 0 ||
            static_cast<size_t>(payloadSize) > length - static_cast<size_t>(header.size)) {
            reason = "payload size outside the bytes received";
            return nullptr;
        }
    }
    auto* block = static_cast<CVsmMsg*>(VsmAllocate(header.size));
    if (!block) {
        reason = "no memory for the block";
        return nullptr;
    }
    CopyOut(runs, 0, block, static_cast<size_t>(header.size));
    if (header.hasPayload == 1) {
        auto* payloadBlock = static_cast<CVsmPayloadMsg*>(block);
        // The slot arrives with the sender's token, which means nothing in this process's payload
        // table; it stays 0 when the payload is empty.
        payloadBlock->payload = 0;
        if (payloadSize > 0) {
            void* payload = nullptr;
            // VsmDeallocate frees with std::free: the received block is kept.
            if (runs.tailBlock && *runs.tailBlock == runs.tail && runs.tail &&
                runs.headLength == static_cast<size_t>(header.size) &&
                runs.tailLength == static_cast<size_t>(payloadSize)) {
                // Taken over only when the runs split exactly at the block's end. Clearing the
                // caller's pointer moves the ownership, so the payload isn't freed twice; no
                // failure return follows, while on every earlier one the caller still owns the
                // tail.
                payload = *runs.tailBlock;
                *runs.tailBlock = nullptr;
            } else {
                payload = VsmAllocate(payloadSize);
                if (!payload) {
                    // The slot is still 0 here, so only the block itself has to be given back.
                    VsmDeallocate(block);
                    reason = "no memory for the payload";
                    return nullptr;
                }
                CopyOut(runs, static_cast<size_t>(header.size), payload,
                        static_cast<size_t>(payloadSize));
            }
            block->AdoptPayload(payload, payloadSize);
        }
    }
    return block;
}

bool IsSendableMsg(const CVsmMsg* block) {
    if (!block || block->size < VSM_MSG_HEADER_SIZE)
        return false;
    // The payload's size and slot lie at 16 and 20, so a block that carries payload bytes must
    // reach at least 24.
    if (block->hasPayload == 1 && block->GetPayloadSize() > 0 &&
        block->size < VSM_MSG_PAYLOAD_HEADER_SIZE)
        return false;
    return true;
}

} // namespace vsm::msgblock
