#pragma once

#include <cstddef>
#include <cstdint>

// The braced text form of the 128-bit identifiers as far as constants need it:
// its lengths and a parser that runs while compiling, so that every constant
// is set before any code of a module runs. Hosts' constants use it too.
namespace vsm::idtext {

// Length of the braced form, without its terminator.
constexpr size_t kTextLength = 38;
// Length of the plain hexadecimal form.
constexpr size_t kHexLength = 32;

// The value of a hexadecimal digit of either case, or -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Compile-time parser for the constant tables, so that every constant is set
// before any code of the module runs. Accepts only the exact braced form.
constexpr uint32_t LiteralHexDigit(char c) {
    if (HexDigitValue(c) < 0)
        throw "not a hexadecimal digit"; // makes the constant ill-formed
    return static_cast<uint32_t>(HexDigitValue(c));
}

constexpr uint32_t LiteralField(const char* text, int first, int count, int skipAt = -1) {
    uint32_t value = 0;
    for (int i = first; count > 0; ++i) {
        if (i == skipAt)
            continue;
        value = value * 16 + LiteralHexDigit(text[i]);
        --count;
    }
    return value;
}

struct LiteralWords {
    uint32_t d1, d2, d3, d4;
};

template <size_t N> constexpr LiteralWords ParseLiteral(const char (&text)[N]) {
    static_assert(N == kTextLength + 1, "an identifier literal has 38 characters");
    if (text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
        text[24] != '-')
        throw "malformed identifier literal";
    return {LiteralField(text, 1, 8), LiteralField(text, 10, 8, 14), LiteralField(text, 20, 8, 24),
            LiteralField(text, 29, 8)};
}

} // namespace vsm::idtext
