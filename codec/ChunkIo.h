#pragma once

#include <cstdint>

class CPersistentStore;

// Small reads and writes of chunk headers, with their byte order spelled out.
// Identifiers are the big-endian words of foundation/BigEndian.h's FourCC.
namespace vsm::codec {

// The identifier with its letters a-z raised, for comparisons.
uint32_t UpperFourCc(uint32_t id);

// False (value unchanged) when fewer than four bytes remain.
bool ReadBigEndian32(CPersistentStore& store, uint32_t& value);
bool ReadLittleEndian32(CPersistentStore& store, uint32_t& value);
bool WriteBigEndian32(CPersistentStore& store, uint32_t value);
bool WriteLittleEndian32(CPersistentStore& store, uint32_t value);
// The largest form size, the file's length less 8: every size of both
// containers is a 32-bit word.
inline constexpr int64_t kMaxFormSize = UINT32_MAX;
// Patches the size word of the file's outer chunk (at byte 4) once the rest is
// written; AIFF files are big-endian, WAVE files little-endian. False when the
// write fails or the size does not fit its word.
bool PatchFormSize(CPersistentStore& store, int64_t formSize, bool aiff);
// Bytes between the position and the end of the store (0 past the end), in
// 64 bits: audio files and their compressed forms can pass 2 GiB.
int64_t BytesLeft(const CPersistentStore& store);

} // namespace vsm::codec
