/*
 * Names the codec's 32-bit results: zero is success, and each failure code has its top bit set,
 * which makes it negative as an int32_t.
 */
#pragma once

#include <cstdint>

// Result codes of the lossless codec (the texts live in the error table).
namespace vsm::codec {
constexpr int32_t kOk = 0;
// The literal is above INT32_MAX and therefore unsigned; the cast keeps its bits and gives
// -2079063805.
constexpr int32_t kGeneralFailure = static_cast<int32_t>(0x84140103);
constexpr int32_t kIncompatibleMediaTypes = static_cast<int32_t>(0x8814010F);
constexpr int32_t kRenderClassNotSupported = static_cast<int32_t>(0x8814011B);
constexpr int32_t kUnsupportedType = static_cast<int32_t>(0x8804A004);
constexpr int32_t kUnexpectedFormat = static_cast<int32_t>(0x8804A006);
constexpr int32_t kInvalidFile = static_cast<int32_t>(0x8804A007);
constexpr int32_t kCannotOpenOutput = static_cast<int32_t>(0x8804A008);
constexpr int32_t kCannotWriteOutput = static_cast<int32_t>(0x8804A009);
constexpr int32_t kMacOnlyFile = static_cast<int32_t>(0x88040112);
constexpr int32_t kNotEnoughMemory = static_cast<int32_t>(0x88140106);
} // namespace vsm::codec
