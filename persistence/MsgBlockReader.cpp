/*
 * Turns received bytes into a newly allocated message block and tests whether a block's size
 * covers the headers it needs. ReadReceivedMsg checks the sizes and the payload flag before it
 * allocates, then copies the block and the payload behind it into separate allocations. On failure
 * it returns null with the cause in reason.
 */
#include "persistence/MsgBlockReader.h"

#include "foundation/Memory.h"

#include <cstring>

namespace vsm::msgblock {

CVsmMsg* ReadReceivedMsg(const void* bytes, size_t length, std::string& reason) {
    if (!bytes || length < VSM_MSG_HEADER_SIZE) {
        reason = "shorter than a block header";
        return nullptr;
    }
    CVsmMsg header(0);
    std::memcpy(&header, bytes, VSM_MSG_HEADER_SIZE);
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
        std::memcpy(&payloadSize, static_cast<const unsigned char*>(bytes) + VSM_MSG_HEADER_SIZE,
                    sizeof payloadSize);
        // The payload lies behind the block, so it may take at most length - size bytes: with 100
        // received and a block of 24, a payload size of 77 is refused. The subtraction cannot
        // wrap, as the block size was checked against length above.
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
    std::memcpy(block, bytes, static_cast<size_t>(header.size));
    if (header.hasPayload == 1) {
        auto* payloadBlock = static_cast<CVsmPayloadMsg*>(block);
        // The copied field holds the sender's value, which means nothing in this process. It stays
        // 0 when the payload is empty.
        payloadBlock->payload = 0;
        if (payloadSize > 0) {
            void* payload = VsmAllocate(payloadSize);
            if (!payload) {
                VsmDeallocate(block);
                reason = "no memory for the payload";
                return nullptr;
            }
            std::memcpy(payload, static_cast<const unsigned char*>(bytes) + header.size,
                        static_cast<size_t>(payloadSize));
            block->AdoptPayload(payload, payloadSize);
        }
    }
    return block;
}

bool IsSendableMsg(const CVsmMsg* block) {
    if (!block || block->size < VSM_MSG_HEADER_SIZE)
        return false;
    if (block->hasPayload == 1 && block->GetPayloadSize() > 0 &&
        block->size < VSM_MSG_PAYLOAD_HEADER_SIZE)
        return false;
    return true;
}

} // namespace vsm::msgblock
