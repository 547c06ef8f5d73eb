/*
 * Formats addresses, 32-bit values and raw bytes as text. The PointerToString and WritePointer
 * forms and the offset column of HexDump all go through HexText, so they share one notation:
 * lower-case hexadecimal without leading zeros.
 */
#include "foundation/DiagnosticText.h"

#include <cstdio>

namespace {

std::string HexText(uintptr_t value) {
    // Room for the prefix, two digits a byte and the NUL: 2 + 16 + 1 = 19 characters for an 8-byte
    // uintptr_t.
    char text[2 + 2 * sizeof value + 1];
    std::snprintf(text, sizeof text, "0x%jx", static_cast<uintmax_t>(value));
    return text;
}

} // namespace

std::string PointerToString(const void* value) {
    return HexText(reinterpret_cast<uintptr_t>(value));
}

std::string PointerToString(int32_t value) {
    // Going through uint32_t prevents sign extension: -1 gives 0xffffffff even where uintptr_t has
    // 64 bits.
    return HexText(static_cast<uint32_t>(value));
}

std::ostream& WritePointer(std::ostream& out, const void* value) {
    return out << PointerToString(value);
}

std::ostream& WritePointer(std::ostream& out, int32_t value) {
    return out << PointerToString(value);
}

void HexDump(std::ostream& out, const char* bytes, int32_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    constexpr int32_t kMaxLength = 256;
    constexpr int32_t kColumns = 16;
    if (!bytes || length <= 0)
        return;
    if (length > kMaxLength)
        length = kMaxLength;
    for (int32_t line = 0; line < length; line += kColumns) {
        std::string text = HexText(static_cast<uintptr_t>(line)) + " ";
        for (int32_t i = line; i < line + kColumns; ++i) {
            if (i < length) {
                // Plain char may be signed; without the cast a byte such as 0xF0 could give a
                // negative index into kDigits.
                const auto byte = static_cast<unsigned char>(bytes[i]);
                text += kDigits[byte >> 4];
                text += kDigits[byte & 15];
            } else {
                // Blanks in place of missing bytes keep the hexadecimal part of a short last line
                // at full width.
                text += "  ";
            }
            text += ' ';
        }
        text += ' ';
        for (int32_t i = line; i < line + kColumns; ++i) {
            const auto byte = static_cast<unsigned char>(i < length ? bytes[i] : ' ');
            text += byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : '.';
        }
        out << text << std::endl;
    }
}
