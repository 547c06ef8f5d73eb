#pragma once

#include <cstddef>
#include <cstdint>

namespace vsm::platform {

// Fills the buffer from the kernel's random source (getrandom); never fails
// short of the kernel refusing, in which case it aborts: no key may be weak.
void randomBytes(void* buffer, size_t size);

// A uniform number below bound (bound > 0), by rejection sampling.
uint32_t randomBelow(uint32_t bound);

} // namespace vsm::platform
