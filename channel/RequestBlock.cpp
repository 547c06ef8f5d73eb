/*
 * Checks a received request against a table of layouts by code and then gives bounded access to
 * its numbers, text and payload. The constructor does the checking, so the getters rely on a block
 * of the right size. Each refusal goes through Refuse, which logs and throws.
 */
#include "channel/RequestBlock.h"

#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LittleEndian.h"
#include "foundation/LogScope.h"

#include <cstring>

namespace {

struct Layout {
    int32_t code;
    int32_t size;
    bool payloadWords;
};

// One row per accepted code. A struct that grows changes its size here by sizeof, but a new code
// needs its own row, or its blocks are refused.
constexpr Layout kLayouts[] = {
    {MSG_REQUEST_LOAD_SESSION, sizeof(CLoadSessionRequestMsg), false},
    {MSG_REQUEST_CREATE_SESSION, sizeof(CCreateSessionRequestMsg), true},
    {MSG_REQUEST_EDIT_PERMISSIONS, sizeof(CCaptionRequestMsg), false},
    {MSG_EDIT_PERMISSIONS, sizeof(CEditPermissionsMsg), false},
    {MSG_REQUEST_VESMAR_PREFS, VSM_MSG_HEADER_SIZE, false},
    {MSG_USE_SESSION_REQUESTS, VSM_MSG_HEADER_SIZE, false},
    {MSG_SERVICES_QUERY, sizeof(CLongRequestMsg), false},
};

const Layout* FindLayout(int32_t code) {
    for (const Layout& layout : kLayouts)
        if (layout.code == code)
            return &layout;
    return nullptr;
}

} // namespace

// m_block owns the block before the first check, so a throw from this body still frees it,
// although the destructor of CRequestBlock does not run. The order matters: null is ruled out
// before block is read, and a missing layout before its size is.
CRequestBlock::CRequestBlock(CVsmMsg* block, int32_t code, const char* context)
    : m_block(block), m_context(context) {
    const Layout* layout = FindLayout(code);
    if (!block)
        Refuse("no block");
    if (!layout || block->code != code)
        Refuse("the block carries another code");
    if (block->size != layout->size)
        Refuse("the block's size is not its code's");
    if (block->hasPayload != (layout->payloadWords ? 1 : 0))
        Refuse("the block's payload flag is not its code's");
}

int32_t CRequestBlock::SizeOf(int32_t code) {
    const Layout* layout = FindLayout(code);
    return layout ? layout->size : 0;
}

// Throws a plain int32_t, which only a handler for that type or a catch-all receives.
void CRequestBlock::Refuse(const char* reason) const {
    VSM_LOG(LOG_LEVEL_ERROR, m_context << ": request refused, " << reason);
    // The block goes before the refusal reaches the messenger.
    throw static_cast<int32_t>(VSM_E_OBJECT_MODEL);
}

const uint8_t* CRequestBlock::Bytes(int32_t offset) const {
    return reinterpret_cast<const uint8_t*>(m_block.get()) + offset;
}

int32_t CRequestBlock::GetLong(int32_t offset) const {
    return static_cast<int32_t>(vsm::le::Get32(Bytes(offset)));
}

// The search stops at width, so an unterminated field is refused instead of read into its
// neighbour. A 256-byte field thus holds at most 255 bytes of text. The caller keeps offset plus
// width inside the block.
std::string CRequestBlock::GetText(int32_t offset, int32_t width) const {
    const auto* field = reinterpret_cast<const char*>(Bytes(offset));
    const void* end = std::memchr(field, '\0', static_cast<size_t>(width));
    if (!end)
        Refuse("a text runs past its field");
    return std::string(field, static_cast<const char*>(end));
}

const void* CRequestBlock::Payload() const {
    return PayloadSize() > 0 ? m_block->GetPayload() : nullptr;
}

// A negative size or a missing payload pointer counts as no payload, so this and Payload agree.
int32_t CRequestBlock::PayloadSize() const {
    const int32_t size = m_block->GetPayloadSize();
    return size > 0 && m_block->GetPayload() ? size : 0;
}
