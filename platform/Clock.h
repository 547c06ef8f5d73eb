#pragma once

#include <cstdint>
#include <ctime>

namespace vsm::platform {

// Milliseconds of a steady clock (never CPU time): for time-outs and rates.
int64_t steadyMilliseconds();

// Local time of a calendar time, thread-safe (localtime_r).
std::tm localTime(std::time_t when);

} // namespace vsm::platform
