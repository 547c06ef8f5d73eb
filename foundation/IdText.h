#pragma once

#include "foundation/IdLiteral.h"

#include <cstdint>
#include <string>

// The text forms shared by CId and CVesmarId. Both print and parse the same
// way; only the log scope of a parse error differs, which the callers supply.
namespace vsm::idtext {

// Writes the braced, lower-case form of the four words and a terminator
// into out (kTextLength + 1 bytes).
void FormatText(const uint32_t words[4], char* out);
std::string FormatHex(const uint32_t words[4]);
// Writes the hexadecimal form, kHexLength bytes and no terminator, into out.
void FormatHex(const uint32_t words[4], char* out);

// Parse the braced or the hexadecimal form into words. On failure the words
// are untouched and error holds the message the caller logs.
bool ParseText(const char* text, uint32_t words[4], std::string& error);
bool ParseHex(const char* text, uint32_t words[4], std::string& error);

// The rule the parsers convert a field with: that of strtoul in base 16 (leading
// white space, an optional sign and "0x" accepted; stops at the first other
// character, keeping what was converted), cut to 32 bits and independent of
// the process's locale.
uint32_t ConvertHexField(const char* field);

} // namespace vsm::idtext
