#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <ostream>
#include <string>

// Texts for diagnostics (log lines, dumps); nothing parses them.

// "0x" and the value in hexadecimal. The pointer forms print the address, never
// what it points to.
VSM_EXPORT std::string PointerToString(const void* value);
VSM_EXPORT std::string PointerToString(int32_t value);
VSM_EXPORT std::ostream& WritePointer(std::ostream& out, const void* value);
VSM_EXPORT std::ostream& WritePointer(std::ostream& out, int32_t value);

// Writes at most the first 256 bytes, 16 a line: the offset, the bytes in
// hexadecimal and the printable ones as characters.
VSM_EXPORT void HexDump(std::ostream& out, const char* bytes, int32_t length);
