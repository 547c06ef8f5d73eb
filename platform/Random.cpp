#include "platform/Random.h"

#include "platform/Files.h"

#include <cstdlib>
#include <sys/random.h>

namespace vsm::platform {

void randomBytes(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = retryOnInterrupt([&] { return getrandom(out, size, 0); });
        if (got < 0)
            std::abort();
        out += got;
        size -= static_cast<size_t>(got);
    }
}

uint32_t randomBelow(uint32_t bound) {
    // Values at or above the largest multiple of bound would favour small results.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    uint32_t value = 0;
    do {
        randomBytes(&value, sizeof value);
    } while (value >= limit);
    return value % bound;
}

} // namespace vsm::platform
