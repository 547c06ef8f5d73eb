#pragma once

#include "tests/support/Hex.h"

#include <cstdint>
#include <string>

// Expected wire bytes spelled out piece by piece, independently of the codec
// under test.
namespace wire {

inline std::string U8(uint8_t value) {
    return std::string(1, char(value));
}

inline std::string U16(uint16_t value) {
    return {char(value >> 8), char(value)};
}

inline std::string U32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

inline std::string U64(uint64_t value) {
    return U32(uint32_t(value >> 32)) + U32(uint32_t(value));
}

inline std::string Text(const std::string& text) {
    return U32(uint32_t(text.size())) + text;
}

// A property record: name, type code, value bytes.
inline std::string Prop(const std::string& name, uint8_t type, const std::string& value) {
    return Text(name) + U8(type) + value;
}

// A stream frame around destination, property records and body.
inline std::string StreamFrame(const std::string& destination, uint32_t count,
                               const std::string& records, const std::string& body) {
    const std::string rest = Text(destination) + U32(count) + records + Text(body);
    return U32(0xBAB1F00D) + U32(uint32_t(rest.size())) + rest;
}

using vsm::test::Hex;

} // namespace wire
