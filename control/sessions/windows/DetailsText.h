#pragma once

#include <ctime>
#include <string>

// The texts the details dialogs show.
namespace vsm::sessions {

// "%b %d, %Y %H:%M" with English month names whatever the locale; the date
// stands as the server sent it (tm_year counts from 1900).
std::string FormatNodeDate(const struct tm& date);
// The words of the rights that are set, each followed by a blank; "None"
// when none is.
std::string PermissionText(bool read, bool write, bool create, bool remove, bool withCreate);
// "44.1 kHz" ... "192 kHz", else "None specified.".
std::string DetailsSampleRateText(int32_t sampleRate);
// "16 bit" ... "32 bit", else "None Specified".
std::string DetailsBitDepthText(int32_t bitDepth);

} // namespace vsm::sessions
