#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// How the view's attribute texts become node values: numbers by the C rules
// (leading blanks and sign, then the leading digits; no digits reads 0) and
// date texts "date.time" of two packed numbers.
namespace vsm::sessions {

int32_t ReadInt32(const std::string& text);
int64_t ReadInt64(const std::string& text);
bool ReadFlag(const std::string& text);
// Date number (year << 16 | month << 8 | day) and time number (hour << 16 |
// minute << 8 | second) split at the first '.', unpacked into a zeroed tm as
// they stand; without a '.', both numbers are the whole text.
struct tm ReadDateText(const std::string& text);

} // namespace vsm::sessions
