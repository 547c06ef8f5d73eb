/*
 * Wraps the steady clock, whose readings mean something only as differences, and the reentrant
 * local-time conversion.
 */
#include "platform/Clock.h"

#include <chrono>

namespace vsm::platform {

int64_t steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::tm localTime(std::time_t when) {
    std::tm result{};
    localtime_r(&when, &result);
    return result;
}

} // namespace vsm::platform
