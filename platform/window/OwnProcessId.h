#pragma once

#include <cstdint>

namespace vsm::platform {

// This process's id, asked of the system once rather than on every message; a
// forked child asks again.
int32_t ownProcessId();

} // namespace vsm::platform
