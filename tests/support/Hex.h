#pragma once

#include <string>

namespace vsm::test {

// Bytes as upper-case hexadecimal pairs separated by blanks ("FA B0 00 00"),
// so that a failed comparison shows where two byte strings part.
inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Bytes as lower-case hexadecimal without separators, as the stand-in shows
// message bodies and stored data.
inline std::string LowerHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace vsm::test
