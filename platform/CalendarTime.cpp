/*
 * Thin wrappers over the reentrant C library calls; localTimeOfUtc goes through utcCalendarTime,
 * so a time that cannot be represented is caught in one place.
 */
#include "platform/CalendarTime.h"

#include <cerrno>

namespace vsm::platform {

std::tm utcTime(std::time_t when) {
    std::tm result{};
    gmtime_r(&when, &result);
    return result;
}

std::optional<std::time_t> utcCalendarTime(const std::tm& utc) {
    // timegm normalises the fields it is given, so it works on a copy.
    std::tm fields = utc;
    errno = 0;
    const std::time_t when = timegm(&fields);
    // -1 is also one second before 1970; only errno tells a failure apart.
    if (when == static_cast<std::time_t>(-1) && errno != 0)
        return std::nullopt;
    return when;
}

std::optional<std::tm> localTimeOfUtc(const std::tm& utc) {
    const auto when = utcCalendarTime(utc);
    std::tm local{};
    if (!when || !localtime_r(&*when, &local))
        return std::nullopt;
    return local;
}

} // namespace vsm::platform
