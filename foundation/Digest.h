#pragma once

#include "platform/Export.h"

#include <array>
#include <cstdint>
#include <string_view>

// MD5 is kept for compatibility with stored data and peers; alone it protects nothing.

// MD5 (RFC 1321) of a text's bytes up to its NUL: 16 bytes in a new block of the
// C heap, which the caller frees with free().
VSM_EXPORT unsigned char* MD5Digest(const char* text);
// The digest as 32 upper-case hexadecimal characters and a NUL, in a new block
// of the C heap, which the caller frees with free().
VSM_EXPORT char* MD5HexString(const char* text);

// The same digest for C++ callers, with no block to free.
std::array<uint8_t, 16> Md5Of(std::string_view bytes);
