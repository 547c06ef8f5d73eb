/*
 * Splits script lines into words and converts the words to and from texts, byte strings and
 * numbers. A line goes through SplitWords first; KeyValues then reads pairs from the resulting
 * words and decodes their values. Percent decoding leaves malformed input as it stands, while the
 * hexadecimal and number readers throw.
 */
#include "tools/script/ScriptLine.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace vsm::tools {
namespace {

// Both encoders write lower-case digits; HexDigitValue reads either case.
constexpr char kHexDigits[] = "0123456789abcdef";

// The value of a hexadecimal digit of either case, or -1. The line format is
// the stand-ins' own, so it needs nothing of the product's libraries.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // The stream skips leading blanks, so an indented '#' also starts a comment. Once a word
        // has been read, a '#' is ordinary text.
        if (words.empty() && word.front() == '#')
            break;
        words.push_back(word);
    }
    return words;
}

std::map<std::string, std::string> KeyValues(const std::vector<std::string>& words, size_t first) {
    std::map<std::string, std::string> values;
    for (size_t i = first; i < words.size(); ++i) {
        // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c". Keys are not
        // decoded, and a repeated key keeps its last value.
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos)
            values[words[i]] = "";
        else
            values[words[i].substr(0, equals)] = PercentDecode(words[i].substr(equals + 1));
    }
    return values;
}

std::string PercentDecode(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hexadecimal digits after it stays as it is, so "100%" decodes to
        // itself. "%41" gives 4 * 16 + 1 = 65, the letter A.
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            // Skips the two digits; the loop's own step passes the '%'. Decoded characters are not
            // read again: "%2541" becomes "%41".
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::string PercentEncode(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        // std::isalnum needs a value in the range of unsigned char, and the divisions below need
        // one that is not negative.
        const auto byte = static_cast<unsigned char>(c);
        // The '%' is not in the list, so it is encoded too and decoding gives back the original
        // text. A blank, 32, becomes "%20".
        if (std::isalnum(byte) || std::string_view("-_./{}").find(c) != std::string_view::npos) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHexDigits[byte / 16]);
            encoded.push_back(kHexDigits[byte % 16]);
        }
    }
    return encoded;
}

std::string HexDecode(const std::string& text) {
    // An even length guarantees that every digit read at i has a partner at i + 1.
    if (text.size() % 2 != 0)
        throw std::invalid_argument("odd number of hexadecimal digits");
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            throw std::invalid_argument("not a hexadecimal digit in " + text);
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::string HexEncode(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(kHexDigits[byte / 16]);
        text.push_back(kHexDigits[byte % 16]);
    }
    return text;
}

int64_t ParseInt64(const std::string& word) {
    const bool negative = !word.empty() && word.front() == '-';
    const std::string digits = negative ? word.substr(1) : word;
    // std::stoull would itself accept leading blanks or a second sign, so the first character has
    // to be a digit.
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front())))
        throw std::invalid_argument("not a number: " + word);
    // A bare "0x" is too short for this and is read as decimal, which stops at the 'x' and fails
    // the length check below. A leading zero alone does not mean octal: "010" is ten.
    const bool hex =
        digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    size_t used = 0;
    // Throws std::out_of_range when the digits exceed 64 bits.
    const uint64_t magnitude = std::stoull(digits, &used, hex ? 16 : 10);
    // Refuses trailing characters, as in "12ab", where only two of four are used.
    if (used != digits.size())
        throw std::invalid_argument("not a number: " + word);
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

int32_t ParseInt32(const std::string& word) {
    // Keeps the low 32 bits: 4294967297 becomes 1.
    return static_cast<int32_t>(static_cast<uint32_t>(ParseInt64(word)));
}

} // namespace vsm::tools
