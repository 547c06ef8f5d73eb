/*
 * Builds the expected image of a command block in a zero-filled string whose length the
 * constructor fixes. The setters overwrite bytes in place and return the block, so calls can be
 * chained; a field that would pass the end throws std::out_of_range. The payload is kept in a
 * second string, so offsets refer to the fixed block alone.
 */
#include "tests/support/GoldenBlock.h"

#include <bit>
#include <cstring>
#include <stdexcept>

// The golden bytes are machine images of the numbers; blocks are little-endian.
static_assert(std::endian::native == std::endian::little);

GoldenBlock::GoldenBlock(int32_t code, int32_t size, bool payloadWords)
    : m_fixed(static_cast<size_t>(size), '\0') {
    // The header goes through the checked setter too, so a size from 0 to 15 throws here.
    Long(0, static_cast<uint32_t>(code));
    Long(4, static_cast<uint32_t>(size));
    Long(8, 4);
    Long(12, payloadWords ? 1 : 0);
}

GoldenBlock& GoldenBlock::Long(int32_t offset, uint32_t value) {
    if (static_cast<size_t>(offset) + sizeof value > m_fixed.size())
        throw std::out_of_range("golden field beyond the block");
    std::memcpy(m_fixed.data() + offset, &value, sizeof value);
    return *this;
}

GoldenBlock& GoldenBlock::Long64(int32_t offset, uint64_t value) {
    if (static_cast<size_t>(offset) + sizeof value > m_fixed.size())
        throw std::out_of_range("golden field beyond the block");
    std::memcpy(m_fixed.data() + offset, &value, sizeof value);
    return *this;
}

GoldenBlock& GoldenBlock::Byte(int32_t offset, uint8_t value) {
    m_fixed.at(static_cast<size_t>(offset)) = static_cast<char>(value);
    return *this;
}

GoldenBlock& GoldenBlock::Text(int32_t offset, const std::string& text) {
    // Equality is refused as well, to leave room for the NUL: in a 16-byte block, 3 characters fit
    // at offset 12 and 4 do not.
    if (static_cast<size_t>(offset) + text.size() >= m_fixed.size())
        throw std::out_of_range("golden text beyond the block");
    m_fixed.replace(static_cast<size_t>(offset), text.size(), text);
    return *this;
}

GoldenBlock& GoldenBlock::Id(int32_t offset, const CId& id) {
    return Long(offset, id.GetD1())
        .Long(offset + 4, id.GetD2())
        .Long(offset + 8, id.GetD3())
        .Long(offset + 12, id.GetD4());
}

GoldenBlock& GoldenBlock::Payload(const std::string& bytes) {
    m_payload = bytes;
    // Needs a fixed block of at least 20 bytes; a second call replaces both the bytes and their
    // size.
    return Long(16, static_cast<uint32_t>(bytes.size()));
}
