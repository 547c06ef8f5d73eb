#pragma once

#include <cstdint>
#include <string>

// Keys that people type, read aloud or paste travel as short texts in one of
// two alphabets. The 6-bit alphabet (space, digits, letters) holds passphrases
// and session keys, folded into an 8-byte cipher key. The 5-bit alphabet
// "23456789abcdefghijkmnpqrstuvwxyz" leaves out the characters people confuse
// and carries bit strings such as delivery keys.
//
// The key folding is kept for compatibility with stored data and peers; alone it protects nothing.

// The 8-byte cipher key of a 6-bit text: each character's six bits are XORed
// into a 64-bit ring, most significant bit first, wrapping after 64 bits. A new
// block of VsmAllocate, or null when a character lies outside the alphabet;
// *length is set to 8. The caller overwrites the bytes with zeros and releases
// them with VsmDeallocate.
uint8_t* KeyTextToKey(const std::string& text, uint32_t* length);

// Eleven characters drawn uniformly from the 63 of the 6-bit alphabet.
std::string MakeRandomKeyText();

// The first `bits` bits of the data, most significant first, as (bits + 4) / 5
// characters of the 5-bit alphabet; the last group is filled with zero bits.
// A count from 1 to 3 or below 0 is refused: the text is empty (false from the
// second form); 0 gives the empty text.
std::string BitsToKeyText(const void* data, int32_t bits);
[[nodiscard]] bool BitsToKeyText(std::string& out, const void* data, int32_t bits);

// The bits of a 5-bit text (upper case folded to lower case), packed most
// significant first into (5 * length + 7) / 8 bytes of a new VsmAllocate block.
// Null and a count of 0 when a character lies outside the alphabet.
uint8_t* KeyTextToBits(const std::string& text, int32_t* byteCount);

// The MD5 digest of the text up to its NUL as 32 lower-case hexadecimal
// characters: four words, each built from four digest bytes, least significant
// first.
std::string HashTextToIdText(const char* text);

// The alphabets one character at a time: an unknown value gives '\0', an
// unknown character 255. The 5-bit character form folds upper case first.
char SixBitValueToChar(uint32_t value);
uint8_t SixBitCharToValue(char character);
char FiveBitValueToChar(uint32_t value);
uint8_t FiveBitCharToValue(char character);
// True for the characters of the 5-bit alphabet in lower case.
bool IsKeyChar(char character);
