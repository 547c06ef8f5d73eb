/*
 * Fills a newly allocated block at the layout's offsets and passes it to the process's messenger.
 * Sending passes the raw pointer while the writer keeps ownership, so the block is freed with the
 * writer unless Release gave it away.
 */
#include "channel/CmdBlockWriter.h"

#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/FixedText.h"
#include "foundation/LittleEndian.h"

#include <new>

namespace {

CVsmMsg* AllocateBlock(int32_t code, int32_t size) {
    CVsmMsg* block = CVsmMsg::Allocate(code, size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

} // namespace

CCmdBlockWriter::CCmdBlockWriter(int32_t code, int32_t size) : m_block(AllocateBlock(code, size)) {}

CCmdBlockWriter::CCmdBlockWriter(int32_t code, int32_t size, const void* data, int32_t length)
    : m_block(AllocateBlock(code, size)) {
    m_block->InitWithPayload(code, size, data, length);
    // The payload copy can fail after the block itself was allocated. Throwing here still frees
    // the block, because m_block is already constructed.
    if (data && length > 0 && !m_block->GetPayload())
        throw std::bad_alloc();
}

// The offset is not compared with the block's size: callers keep offset plus field width within
// the size they gave the constructor.
uint8_t* CCmdBlockWriter::Bytes(int32_t offset) {
    return reinterpret_cast<uint8_t*>(m_block.get()) + offset;
}

void CCmdBlockWriter::PutLong(int32_t offset, int32_t value) {
    vsm::le::Put32(Bytes(offset), static_cast<uint32_t>(value));
}

void CCmdBlockWriter::PutBool(int32_t offset, bool value) {
    *Bytes(offset) = value ? 1 : 0;
}

void CCmdBlockWriter::PutId(int32_t offset, const CId& id) {
    const uint32_t words[] = {id.GetD1(), id.GetD2(), id.GetD3(), id.GetD4()};
    // The words lie 4 bytes apart: an id at 16 fills 16, 20, 24 and 28.
    for (int i = 0; i < 4; ++i)
        vsm::le::Put32(Bytes(offset + 4 * i), words[i]);
}

void CCmdBlockWriter::PutText(int32_t offset, int32_t width, const std::string& text) {
    vsm::fixedtext::Store(reinterpret_cast<char*>(Bytes(offset)), static_cast<size_t>(width),
                          text.data(), text.size());
}

bool CCmdBlockWriter::PutWholeText(int32_t offset, int32_t width, const std::string& text) {
    return vsm::fixedtext::StoreWhole(reinterpret_cast<char*>(Bytes(offset)),
                                      static_cast<size_t>(width), text);
}

void CCmdBlockWriter::Send() {
    Send(HANDLER_SERVICES, false);
}

void CCmdBlockWriter::PostToOwnServices() {
    IMessenger::GetMessenger()->SendMsg(m_block.get(), HANDLER_SERVICES, false, true);
}

int32_t CCmdBlockWriter::Send(int32_t handlerId, bool wait) {
    return IMessenger::GetMessenger()->SendMsg(m_block.get(), handlerId, wait, false);
}

// The empty optional sets a peer that never took the block apart from a receiver that answered 0.
std::optional<int32_t> CCmdBlockWriter::SendToPeer(int32_t handlerId, bool wait) {
    return IMessenger::GetMessenger()->SendMsgToPeer(m_block.get(), handlerId, wait);
}
