/*
 * Turns the four words of an identifier into text and back. Formatting goes through one digit
 * writer that returns the position after its output, so the pieces chain. Parsing checks the
 * length and punctuation first, leaving the words alone on failure, and then converts each group
 * of eight digits by itself. Both parsers take a lone "0" as the null identifier. No state is kept
 * between calls.
 */
#include "foundation/IdText.h"

#include <array>
#include <cstring>

namespace vsm::idtext {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Fills from the last digit backwards, so short values get leading zeros and higher bits are
// dropped: 0x1A with 4 digits gives "001a".
char* PutHex(char* out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out + digits;
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Each character's value as a hexadecimal digit, or -1.
constexpr auto kHexValues = [] {
    std::array<int8_t, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[static_cast<size_t>(c)] = static_cast<int8_t>(HexDigitValue(static_cast<char>(c)));
    return values;
}();

// Eight hexadecimal digits, as ids are written: the value without the general
// rule's scan for spaces, signs and prefixes (which would give the same).
bool PlainHexField(const char* field, uint32_t& value) {
    uint32_t result = 0;
    for (int i = 0; i < 8; ++i) {
        const int digit = kHexValues[static_cast<unsigned char>(field[i])];
        if (digit < 0)
            return false;
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    value = result;
    return true;
}

std::string LengthError(size_t length, const char* text) {
    return "Invalid Length " + std::to_string(length) + " - " + text;
}

} // namespace

void FormatText(const uint32_t words[4], char* out) {
    char* p = out;
    *p++ = '{';
    p = PutHex(p, words[0], 8);
    *p++ = '-';
    p = PutHex(p, words[1] >> 16, 4);
    *p++ = '-';
    p = PutHex(p, words[1] & 0xFFFF, 4);
    *p++ = '-';
    p = PutHex(p, words[2] >> 16, 4);
    *p++ = '-';
    p = PutHex(p, words[2] & 0xFFFF, 4);
    // The last group has twelve digits, the low half of the third word and the whole fourth word,
    // so no dash goes between them.
    p = PutHex(p, words[3], 8);
    *p++ = '}';
    *p = '\0';
}

void FormatHex(const uint32_t words[4], char* out) {
    for (int i = 0; i < 4; ++i)
        out = PutHex(out, words[i], 8);
}

std::string FormatHex(const uint32_t words[4]) {
    char buffer[kHexLength];
    FormatHex(words, buffer);
    return std::string(buffer, kHexLength);
}

uint32_t ConvertHexField(const char* field) {
    const char* p = field;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The prefix is skipped only when a digit follows it; in "0xg" the 0 itself is the number and
    // the x ends it.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
        p += 2;
    uint32_t value = 0;
    bool any = false;
    for (int digit = HexDigitValue(*p); digit >= 0; digit = HexDigitValue(*++p)) {
        value = value * 16 + static_cast<uint32_t>(digit);
        any = true;
    }
    if (!any)
        return 0;
    // A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

bool ParseText(const char* text, uint32_t words[4], std::string& error) {
    const size_t length = std::strlen(text);
    if (length == 1 && text[0] == '0') {
        words[0] = words[1] = words[2] = words[3] = 0;
        return true;
    }
    // An empty text must not reach text[length - 1]; it fails on the length below, as does a
    // single character other than 0.
    if (length > 1 && (text[0] != '{' || text[length - 1] != '}')) {
        error = std::string("No curly braces  - ") + text;
        return false;
    }
    if (length != kTextLength) {
        error = LengthError(length, text);
        return false;
    }
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') {
        error = std::string("Invalid format - ") + text;
        return false;
    }
    // Each field is converted on its own, as eight characters with the
    // separators taken out, so one bad character cannot spill into the next.
    auto field = [text](int firstStart, int secondStart) {
        char buffer[9];
        std::memcpy(buffer, text + firstStart, 4);
        std::memcpy(buffer + 4, text + secondStart, 4);
        buffer[8] = '\0';
        return ConvertHexField(buffer);
    };
    words[0] = field(1, 5);
    // The dash at 14 is left out: "ad81" and "11d2" join to 0xad8111d2.
    words[1] = field(10, 15);
    words[2] = field(20, 25);
    words[3] = field(29, 33);
    return true;
}

bool ParseHex(const char* text, uint32_t words[4], std::string& error) {
    const size_t length = std::strlen(text);
    if (length == 1 && text[0] == '0') {
        words[0] = words[1] = words[2] = words[3] = 0;
        return true;
    }
    if (length != kHexLength) {
        error = LengthError(length, text);
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        // A field with a character that is no digit falls back to the general rule instead of
        // failing the parse: "12 45678" gives 0x12.
        if (PlainHexField(text + 8 * i, words[i]))
            continue;
        char buffer[9];
        std::memcpy(buffer, text + 8 * i, 8);
        buffer[8] = '\0';
        words[i] = ConvertHexField(buffer);
    }
    return true;
}

} // namespace vsm::idtext
