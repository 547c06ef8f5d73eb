#pragma once

#include <ctime>
#include <optional>

namespace vsm::platform {

// Conversions between calendar times (seconds since 1970) and broken-down
// times. Stored times are UTC; local time follows the machine's zone (TZ) with
// its daylight-saving rules.

// The UTC broken-down time of a calendar time (gmtime_r).
std::tm utcTime(std::time_t when);

// The calendar time of a UTC broken-down time (timegm, which unlike mktime does
// not read the fields as local time); fields out of range are carried over.
// Nothing when the time cannot be represented.
std::optional<std::time_t> utcCalendarTime(const std::tm& utc);

// The same instant as a local broken-down time; nothing when the UTC time
// cannot be represented.
std::optional<std::tm> localTimeOfUtc(const std::tm& utc);

} // namespace vsm::platform
