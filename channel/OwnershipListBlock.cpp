/*
 * Send and Initialize are mirror images: both place the user number at offset 24 of a 28-byte
 * block and leave the payload words at 16 and 20 to the identifier list, which travels as the
 * payload.
 */
#include "channel/OwnershipListBlock.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/CmdLogScope.h"

namespace {

// 16 payload size · 20 payload slot · 24 user number
constexpr int32_t kBlockSize = 28;
constexpr int32_t kUserNumber = 24;

} // namespace

void COwnershipListBlock::Send() const {
    CCmdLogScope scope(std::string(m_className) + "::Send");
    CCmdBlockWriter block = m_identifiers.MakeBlock(m_code, kBlockSize);
    block.PutLong(kUserNumber, m_userNumber);
    block.Send();
}

void COwnershipListBlock::Initialize(CVsmMsg* received) {
    const std::string context = std::string(m_className) + "::Initialize";
    CCmdBlockReader block(received, m_code, kBlockSize, CCmdBlockReader::PayloadWords::Present,
                          context.c_str());
    m_userNumber = block.GetLong(kUserNumber);
    // The list is copied, so it stays valid after the received block is freed.
    m_identifiers.ReadFrom(block);
}
