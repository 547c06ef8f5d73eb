#pragma once

#include <cstdint>
#include <string>

namespace vsm::platform {

// The kernel's id of the calling thread (gettid), as the system's 32-bit id.
uint32_t currentThreadId();

// Names the calling thread for debuggers (at most 15 characters are kept).
void setCurrentThreadName(const std::string& name);

} // namespace vsm::platform
