/*
 * Checks a received block's code, size and payload flag once, then hands out its fields through
 * one bounds check. The block is owned before the first check, so a refusal that throws still
 * frees it. When refusals are kept instead, the first one sets a result that later reads test
 * before they touch the block; that is how even a null block can be read as zeros and empty texts.
 */
#include "channel/CmdBlockReader.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LittleEndian.h"
#include "foundation/LogScope.h"
#include "foundation/VsmException.h"

#include <cstring>

CCmdBlockReader::CCmdBlockReader(CVsmMsg* block, int32_t code, int32_t size, PayloadWords words,
                                 const char* context, Refusal refusal)
    : m_block(block), m_context(context), m_refusal(refusal) {
    // The return after each refusal matters when the refusal is kept: without it the next check
    // would dereference a null block.
    if (!block) {
        Refuse("no block");
        return;
    }
    if (block->code != code) {
        Refuse("the block carries another code");
        return;
    }
    if (block->size != size) {
        Refuse("the block's size is not its code's");
        return;
    }
    const bool flagAllowed = words == PayloadWords::None ? block->hasPayload == 0
                             : words == PayloadWords::Flagged
                                 ? block->hasPayload == 1
                                 : block->hasPayload == 0 || block->hasPayload == 1;
    if (!flagAllowed)
        Refuse("the block's payload flag is not its code's");
}

void CCmdBlockReader::Refuse(const char* reason) const {
    // Only the first refusal speaks: what a refused block would read is moot.
    if (m_result != 0)
        return;
    VSM_LOG(LOG_LEVEL_ERROR, m_context << ": block refused, " << reason);
    if (m_refusal == Refusal::ResultKept) {
        m_result = VSM_E_OBJECT_MODEL;
        return;
    }
    VSM_THROW(VSM_E_BAD_QUEUE_COMMAND, CVesmarId::NoId(), m_context);
}

const uint8_t* CCmdBlockReader::Bytes(int32_t offset, int32_t count) const {
    if (m_result != 0)
        return nullptr;
    // Comparing offset with size - count avoids the overflow offset + count could have. In a
    // 36-byte block a 4-byte field may start at 32 at the latest; 33 is refused.
    if (offset < 0 || count < 0 || count > m_block->size || offset > m_block->size - count) {
        Refuse("a field lies outside the block");
        return nullptr;
    }
    return reinterpret_cast<const uint8_t*>(m_block.get()) + offset;
}

int32_t CCmdBlockReader::GetLong(int32_t offset) const {
    const uint8_t* field = Bytes(offset, 4);
    return field ? static_cast<int32_t>(vsm::le::Get32(field)) : 0;
}

bool CCmdBlockReader::GetBool(int32_t offset) const {
    const uint8_t* field = Bytes(offset, 1);
    return field && *field != 0;
}

CId CCmdBlockReader::GetId(int32_t offset) const {
    const uint8_t* words = Bytes(offset, 16);
    if (!words)
        return CId(0, 0, 0, 0);
    return CId(vsm::le::Get32(words), vsm::le::Get32(words + 4), vsm::le::Get32(words + 8),
               vsm::le::Get32(words + 12));
}

std::string CCmdBlockReader::GetText(int32_t offset, int32_t width) const {
    const auto* field = reinterpret_cast<const char*>(Bytes(offset, width));
    if (!field)
        return std::string();
    // The scan stops at width - 1, so a 1024-byte field without a NUL yields 1023 bytes, and a
    // width of 0 yields an empty text.
    return std::string(field, strnlen(field, width > 0 ? static_cast<size_t>(width - 1) : 0));
}

std::string CCmdBlockReader::GetWholeText(int32_t offset, int32_t width) const {
    const auto* field = reinterpret_cast<const char*>(Bytes(offset, width));
    if (!field)
        return std::string();
    // The search covers the full width, so a NUL in the field's last byte still counts.
    const void* end = std::memchr(field, '\0', static_cast<size_t>(width));
    if (!end) {
        Refuse("a text runs past its field");
        return std::string();
    }
    return std::string(field, static_cast<const char*>(end));
}

// A missing NUL only answers false and leaves the block readable, but a field outside the block is
// refused as in any read.
bool CCmdBlockReader::IsTextWhole(int32_t offset, int32_t width) const {
    const auto* field = reinterpret_cast<const char*>(Bytes(offset, width));
    if (!field)
        return false;
    return std::memchr(field, '\0', static_cast<size_t>(width)) != nullptr;
}

const uint8_t* CCmdBlockReader::Payload() const {
    return PayloadSize() > 0 ? static_cast<const uint8_t*>(m_block->GetPayload()) : nullptr;
}

int32_t CCmdBlockReader::PayloadSize() const {
    if (m_result != 0)
        return 0;
    const int32_t size = m_block->GetPayloadSize();
    // A size without a pointer counts as no payload, so Payload and PayloadSize agree on whether
    // there is one.
    return size > 0 && m_block->GetPayload() ? size : 0;
}
