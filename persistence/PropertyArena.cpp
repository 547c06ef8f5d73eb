#include "persistence/PropertyArena.h"

#include <algorithm>
#include <new>

namespace {

// The smallest block, and how much each further block grows.
constexpr std::size_t kMinBlock = 512;

} // namespace

CPropertyArena::~CPropertyArena() {
    while (m_blocks) {
        Block* next = m_blocks->next;
        ::operator delete(m_blocks);
        m_blocks = next;
    }
}

void CPropertyArena::Expect(std::size_t bytes) {
    if (static_cast<std::size_t>(m_end - m_next) < bytes)
        m_expected = bytes;
}

void* CPropertyArena::Allocate(std::size_t size) {
    size = (size + kAlignment - 1) / kAlignment * kAlignment;
    if (static_cast<std::size_t>(m_end - m_next) < size)
        AddBlock(size);
    void* block = m_next;
    m_next += size;
    return block;
}

void CPropertyArena::AddBlock(std::size_t atLeast) {
    std::size_t bytes = std::max({atLeast, m_expected, kMinBlock});
    m_expected = 0;
    auto* raw = static_cast<unsigned char*>(::operator new(kBlockHeader + bytes));
    auto* block = new (raw) Block{m_blocks};
    m_blocks = block;
    m_next = raw + kBlockHeader;
    m_end = m_next + bytes;
}
