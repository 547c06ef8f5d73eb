/*
 * Parses attribute texts into integers, flags and broken-down times. ReadDecimal does the digit
 * work for all the readers; the rest choose the width or combine its results. Malformed text
 * raises no error: parsing stops at the first non-digit and keeps what was read.
 */
#include "control/sessions/NodeValues.h"

#include "foundation/StreamOperators.h"

#include <cctype>
#include <limits>

namespace vsm::sessions {
namespace {

// strtol's rules without its undefined corners: the value wraps as the
// 32-bit or 64-bit conversion of the digits would, never overflowing.
template <typename Int> Int ReadDecimal(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    using Unsigned = std::make_unsigned_t<Int>;
    // Unsigned arithmetic wraps by definition where signed overflow would be undefined: as
    // int32_t, "4294967297" reads 1.
    Unsigned value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(text[at++] - '0'));
    if (negative)
        value = static_cast<Unsigned>(Unsigned{0} - value);
    return static_cast<Int>(value);
}

} // namespace

int32_t ReadInt32(const std::string& text) {
    return ReadDecimal<int32_t>(text);
}

int64_t ReadInt64(const std::string& text) {
    return ReadDecimal<int64_t>(text);
}

bool ReadFlag(const std::string& text) {
    return ReadInt32(text) != 0;
}

struct tm ReadDateText(const std::string& text) {
    // The time number 663045 is 10 << 16 | 30 << 8 | 5, so a text ending in ".663045" unpacks to
    // 10:30:05.
    const size_t dot = text.find('.');
    const std::string datePart = dot == std::string::npos ? text : text.substr(0, dot);
    const std::string timePart = dot == std::string::npos ? text : text.substr(dot + 1);
    struct tm value {};
    UnpackDateTime(static_cast<uint32_t>(ReadInt32(datePart)),
                   static_cast<uint32_t>(ReadInt32(timePart)), value);
    return value;
}

} // namespace vsm::sessions
