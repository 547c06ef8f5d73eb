#pragma once

#include <cstdint>

class CPersistentStore;

// Small reads and writes of chunk headers, with their byte order spelled out.
namespace vsm::codec {

// Four-character identifiers as big-endian words ('RIFF' = 0x52494646).
constexpr uint32_t FourCc(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// The identifier with its letters a-z raised, for comparisons.
uint32_t UpperFourCc(uint32_t id);

// False (value unchanged) when fewer than four bytes remain.
bool ReadBigEndian32(CPersistentStore& store, uint32_t& value);
bool ReadLittleEndian32(CPersistentStore& store, uint32_t& value);
bool WriteBigEndian32(CPersistentStore& store, uint32_t value);
bool WriteLittleEndian32(CPersistentStore& store, uint32_t value);
// Patches the size word of the file's outer chunk (at byte 4) once the rest is
// written; AIFF files are big-endian, WAVE files little-endian.
bool PatchFormSize(CPersistentStore& store, uint32_t formSize, bool aiff);
// Bytes between the position and the end of the store (0 past the end).
int64_t BytesLeft(const CPersistentStore& store);

} // namespace vsm::codec
