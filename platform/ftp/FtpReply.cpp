/*
 * Takes reply lines apart as plain text, with no state and no input or output of its own.
 * Malformed text gives false or 0 and never throws for its content, so callers can pass on
 * whatever the server sent.
 */
#include "platform/ftp/FtpReply.h"

#include <array>
#include <cctype>

namespace vsm::platform::ftp {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One number of 0 to 255 written with digits only; false for anything else.
bool ParseByte(const std::string& text, size_t begin, size_t end, int& value) {
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    // The limit of three characters comes before the conversion, so value cannot overflow: " 007 "
    // gives 7, while "0255" is refused although its number would fit.
    if (begin == end || end - begin > 3)
        return false;
    value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return value <= 255;
}

} // namespace

int64_t LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // Reply codes have three digits; stopping at 18 keeps the value in range.
    for (int digits = 0;
         i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 18;
         ++i, ++digits)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

bool OpensMultiLineReply(const std::string& line) {
    return line.size() >= 4 && line[3] == '-';
}

bool EndsMultiLineReply(const std::string& line, int64_t code) {
    // Text lines inside a reply may start with digits too. After "220-Hello", the line "226 done"
    // does not end the reply, as 226 is not 220, and "220-more" fails on its hyphen.
    return line.size() >= 4 && line[3] == ' ' && LeadingNumber(line) == code;
}

bool AnswersCommandAsSuch(const std::string& line) {
    // "200 ok" and "502 no" match; "226 done" and "550 no file" do not, their second figures being
    // 2 and 5.
    return line.size() >= 3 && (line[0] == '2' || line[0] == '5') && line[1] == '0' &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

bool ParsePasvReply(const std::string& reply, PasvAddress& address) {
    const size_t open = reply.find('(');
    const size_t close = reply.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::array<int, 6> numbers{};
    size_t begin = open + 1;
    for (size_t n = 0; n < numbers.size(); ++n) {
        // The first five numbers end at a comma, the sixth at the parenthesis. With too few
        // numbers the search runs past close or finds nothing; with a seventh, the last piece
        // holds a comma and ParseByte refuses it.
        const size_t comma = n + 1 < numbers.size() ? reply.find(',', begin) : close;
        if (comma == std::string::npos || comma > close)
            return false;
        if (!ParseByte(reply, begin, comma, numbers[n]))
            return false;
        begin = comma + 1;
    }
    // The high byte comes first: 195 and 80 give 195 * 256 + 80 = 50000. Both are at most 255, so
    // the result fits 16 bits.
    const int port = numbers[4] * 256 + numbers[5];
    if (port == 0)
        return false;
    address.host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                   std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    address.port = static_cast<uint16_t>(port);
    return true;
}

} // namespace vsm::platform::ftp
