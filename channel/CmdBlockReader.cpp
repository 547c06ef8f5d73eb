#include "channel/CmdBlockReader.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LittleEndian.h"
#include "foundation/LogScope.h"
#include "foundation/VsmException.h"

#include <cstring>

CCmdBlockReader::CCmdBlockReader(CVsmMsg* block, int32_t code, int32_t size, PayloadWords words,
                                 const char* context)
    : m_block(block), m_context(context) {
    if (!block)
        Refuse("no block");
    if (block->code != code)
        Refuse("the block carries another code");
    if (block->size != size)
        Refuse("the block's size is not its code's");
    if (block->hasPayload != 0 && (words == PayloadWords::None || block->hasPayload != 1))
        Refuse("the block claims a payload its code does not carry");
}

void CCmdBlockReader::Refuse(const char* reason) const {
    VSM_LOG(LOG_LEVEL_ERROR, m_context << ": block refused, " << reason);
    VSM_THROW(VSM_E_BAD_QUEUE_COMMAND, CVesmarId::NoId(), m_context);
}

const uint8_t* CCmdBlockReader::Bytes(int32_t offset) const {
    return reinterpret_cast<const uint8_t*>(m_block.get()) + offset;
}

int32_t CCmdBlockReader::GetLong(int32_t offset) const {
    return static_cast<int32_t>(vsm::le::Get32(Bytes(offset)));
}

bool CCmdBlockReader::GetBool(int32_t offset) const {
    return *Bytes(offset) != 0;
}

CId CCmdBlockReader::GetId(int32_t offset) const {
    return CId(vsm::le::Get32(Bytes(offset)), vsm::le::Get32(Bytes(offset + 4)),
               vsm::le::Get32(Bytes(offset + 8)), vsm::le::Get32(Bytes(offset + 12)));
}

std::string CCmdBlockReader::GetText(int32_t offset, int32_t width) const {
    const char* field = reinterpret_cast<const char*>(Bytes(offset));
    return std::string(field, strnlen(field, static_cast<size_t>(width - 1)));
}

bool CCmdBlockReader::IsTextWhole(int32_t offset, int32_t width) const {
    const char* field = reinterpret_cast<const char*>(Bytes(offset));
    return strnlen(field, static_cast<size_t>(width)) < static_cast<size_t>(width);
}

const uint8_t* CCmdBlockReader::Payload() const {
    return PayloadSize() > 0 ? static_cast<const uint8_t*>(m_block->GetPayload()) : nullptr;
}

int32_t CCmdBlockReader::PayloadSize() const {
    const int32_t size = m_block->GetPayloadSize();
    return size > 0 && m_block->GetPayload() ? size : 0;
}
