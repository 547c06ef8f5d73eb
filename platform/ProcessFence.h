#pragma once

namespace vsm::platform {

// The heavy half of an asymmetric fence: once it returns, every other thread of
// the process has passed a full memory barrier, so a thread that pairs it with
// a compiler barrier alone (std::atomic_signal_fence) is ordered as if it had
// fenced itself. The light side then costs nothing per call.
//
// False when the system cannot do it (no membarrier); callers then keep full
// fences on both sides. The answer never changes within a process.
bool processFenceAvailable();
// Only when processFenceAvailable().
void processFence();

} // namespace vsm::platform
