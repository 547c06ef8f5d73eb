/*
 * Builds, copies and frees message blocks whose payload lives outside the block. The slot in the
 * block holds a token that the payload table maps to the address, so storing goes through Add,
 * reading through Find and releasing through Remove. InitWithPayload creates the slot, so on a
 * plain block it must come before AdoptPayload. The other methods use the slot only when the flag
 * and the size show that it is there.
 */
#include "channel/VsmMsg.h"

#include "channel/MsgPayloadTable.h"
#include "foundation/Memory.h"

#include <cstring>

namespace {

CVsmPayloadMsg* AsPayloadBlock(CVsmMsg* block) {
    return static_cast<CVsmPayloadMsg*>(block);
}
const CVsmPayloadMsg* AsPayloadBlock(const CVsmMsg* block) {
    return static_cast<const CVsmPayloadMsg*>(block);
}

bool HasPayloadSlot(const CVsmMsg* block) {
    // Both tests are needed: a 16-byte block with the flag set would otherwise have bytes 16 to 23
    // read beyond its end.
    return block->hasPayload == 1 && block->size >= VSM_MSG_PAYLOAD_HEADER_SIZE;
}

void* CopyBytes(const void* data, int32_t length) {
    void* copy = VsmAllocate(length);
    if (copy)
        std::memcpy(copy, data, static_cast<size_t>(length));
    return copy;
}

} // namespace

CVsmMsg::CVsmMsg(int32_t code)
    : code(code), size(VSM_MSG_HEADER_SIZE), handlerId(0), hasPayload(0) {}

CVsmMsg::CVsmMsg(int32_t code, int32_t size) : code(code), size(size), handlerId(0), hasPayload(0) {
    // The test keeps the subtraction from going negative and turning into a huge size_t; a size of
    // 40 clears 24 bytes.
    if (size > VSM_MSG_HEADER_SIZE)
        std::memset(reinterpret_cast<unsigned char*>(this) + VSM_MSG_HEADER_SIZE, 0,
                    static_cast<size_t>(size - VSM_MSG_HEADER_SIZE));
}

CVsmMsg* CVsmMsg::Allocate(int32_t code, int32_t size) {
    if (size < VSM_MSG_HEADER_SIZE)
        size = VSM_MSG_HEADER_SIZE;
    void* memory = VsmAllocate(size);
    if (!memory)
        return nullptr;
    auto* block = static_cast<CVsmMsg*>(memory);
    block->code = code;
    block->size = size;
    block->handlerId = 0;
    block->hasPayload = 0;
    return block;
}

void CVsmMsg::Free(CVsmMsg* block) {
    if (!block)
        return;
    block->FreePayload();
    VsmDeallocate(block);
}

bool CVsmMsg::InitWithPayload(int32_t newCode, int32_t newSize, const void* data, int32_t length) {
    if (newSize < VSM_MSG_PAYLOAD_HEADER_SIZE)
        return false;
    code = newCode;
    size = newSize;
    std::memset(reinterpret_cast<unsigned char*>(this) + VSM_MSG_HEADER_SIZE, 0,
                static_cast<size_t>(newSize - VSM_MSG_HEADER_SIZE));
    hasPayload = 1;
    CVsmPayloadMsg* block = AsPayloadBlock(this);
    block->payloadSize = 0;
    block->payload = 0;
    if (data && length > 0) {
        void* copy = CopyBytes(data, length);
        if (copy) {
            block->payloadSize = length;
            block->payload = CMsgPayloadTable::Instance().Add(copy);
        }
    }
    return true;
}

void CVsmMsg::FreePayload() {
    if (!HasPayloadSlot(this))
        return;
    CVsmPayloadMsg* block = AsPayloadBlock(this);
    // Remove hands back the address kept for the token, so the table entry goes before the memory
    // does.
    if (block->payload != 0)
        VsmDeallocate(CMsgPayloadTable::Instance().Remove(block->payload));
    // With the slot at 0, a second call releases nothing.
    block->payload = 0;
}

CVsmMsg* CVsmMsg::Clone() const {
    if (size < VSM_MSG_HEADER_SIZE)
        return nullptr;
    auto* copy = static_cast<CVsmMsg*>(CopyBytes(this, size));
    if (!copy || !HasPayloadSlot(this))
        return copy;
    CVsmPayloadMsg* block = AsPayloadBlock(copy);
    // The byte copy carried over the original's token; left there, freeing either block would
    // release the payload of both.
    block->payload = 0;
    const void* payload = GetPayload();
    const int32_t length = GetPayloadSize();
    if (payload && length > 0)
        block->payload = CMsgPayloadTable::Instance().Add(CopyBytes(payload, length));
    return copy;
}

void* CVsmMsg::GetPayload() const {
    if (!HasPayloadSlot(this))
        return nullptr;
    return CMsgPayloadTable::Instance().Find(AsPayloadBlock(this)->payload);
}

int32_t CVsmMsg::GetPayloadSize() const {
    return HasPayloadSlot(this) ? AsPayloadBlock(this)->payloadSize : 0;
}

void CVsmMsg::AdoptPayload(void* payload, int32_t length) {
    if (!HasPayloadSlot(this))
        return;
    // Releases the old payload while its token is still in the slot; overwriting the slot first
    // would leak it.
    FreePayload();
    CVsmPayloadMsg* block = AsPayloadBlock(this);
    block->payloadSize = length;
    block->payload = CMsgPayloadTable::Instance().Add(payload);
}
