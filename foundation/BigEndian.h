#pragma once

#include <cstdint>

// Numbers in the stored formats and on the wire that are big-endian whatever
// the host: object streams, spool records, audio file headers, compressed
// files. Written and read byte by byte at fixed offsets.
namespace vsm::be {

inline void Put16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

// Spelled out rather than looped: the compiler then makes each one a single
// load or store with a byte swap, where a loop stayed a loop of bytes.
inline void Put32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

inline void Put64(uint8_t* out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value >> 32));
    Put32(out + 4, static_cast<uint32_t>(value));
}

inline uint16_t Get16(const uint8_t* in) {
    return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

inline uint32_t Get32(const uint8_t* in) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) |
           uint32_t{in[3]};
}

inline uint64_t Get64(const uint8_t* in) {
    return (uint64_t{Get32(in)} << 32) | Get32(in + 4);
}

// A 16-bit field that holds its number in network order inside a host-order
// slot (the audio format's channel count and sample width): the slot's value
// for a number, and the number in a slot's value.
inline uint16_t ToNetwork16(uint16_t value) {
    uint16_t slot;
    Put16(reinterpret_cast<uint8_t*>(&slot), value);
    return slot;
}

inline uint16_t FromNetwork16(uint16_t slot) {
    return Get16(reinterpret_cast<const uint8_t*>(&slot));
}

// A four-character code ("RIFF", "FORM", "DOWN") as the 32-bit number its
// bytes spell in stream order.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

} // namespace vsm::be
