#pragma once

#include "foundation/Id.h"

#include <cstdint>
#include <string>

// A command block as the layout tables give it, written field by field at the
// tables' offsets, independently of the code under test: the header words
// (code, size, handler 4, payload flag), the fields, zeros everywhere else, and
// for a payload block the payload size at 16, 0 in the payload slot at 20 and
// the payload bytes after the fixed block.
class GoldenBlock {
public:
    GoldenBlock(int32_t code, int32_t size, bool payloadWords = false);

    GoldenBlock& Long(int32_t offset, uint32_t value);
    GoldenBlock& Long64(int32_t offset, uint64_t value);
    GoldenBlock& Byte(int32_t offset, uint8_t value);
    // The text's bytes; the NUL after them is one of the zeros already there.
    GoldenBlock& Text(int32_t offset, const std::string& text);
    GoldenBlock& Id(int32_t offset, const CId& id);
    GoldenBlock& Payload(const std::string& bytes);

    // The bytes on the wire: the fixed block, then the payload.
    std::string Wire() const { return m_fixed + m_payload; }

private:
    std::string m_fixed;
    std::string m_payload;
};
