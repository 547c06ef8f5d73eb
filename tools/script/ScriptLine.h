#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The line format of the stand-ins' scripts and records: words separated by
// blanks, "key=value" pairs, texts percent-encoded (%XX) so that blanks, line
// ends and any byte fit in one word, byte strings in hexadecimal.
namespace vsm::tools {

// The words of a line; a line that starts with '#' has none.
std::vector<std::string> SplitWords(const std::string& line);

// The "key=value" words from index first on, values percent-decoded; a word
// without '=' is a key with an empty value.
std::map<std::string, std::string> KeyValues(const std::vector<std::string>& words, size_t first);

std::string PercentDecode(const std::string& text);
// Everything but letters, digits and "-_./{}" becomes %XX.
std::string PercentEncode(const std::string& text);

// Throws std::invalid_argument for an odd length or a character that is not
// hexadecimal.
std::string HexDecode(const std::string& text);
std::string HexEncode(const std::string& bytes);

// A number in decimal or, with "0x", hexadecimal, possibly negative, wrapped
// to 32 bits (so 0x84140110 reads as the code it names). Throws
// std::invalid_argument when the word is not a number.
int32_t ParseInt32(const std::string& word);
int64_t ParseInt64(const std::string& word);

} // namespace vsm::tools
