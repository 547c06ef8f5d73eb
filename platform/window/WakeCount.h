#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>

namespace vsm::platform {

// A wake signal that is raised and lowered outside the lock that decides it.
//
// The owner decides under its lock when the signal goes up (work arrived on an
// empty queue) and down (the queue emptied), so raises and lowers alternate in
// that order; it calls raise() and lower() after letting the lock go, so that
// the woken thread does not run into a lock still held for the wake. The calls
// may then reach the descriptor in another order: it keeps a count (an eventfd
// in semaphore mode) rather than a flag, and lower() waits for the raise it
// pairs with when that has not landed yet. Once every call has returned, the
// descriptor is readable exactly while the last decision was "up".
//
// A forked child shares the descriptor but not the owner's decisions: there
// both calls do nothing, so the child neither takes the parent's wake nor waits
// for a raise that only the parent would make.
class WakeCount {
public:
    WakeCount();
    WakeCount(const WakeCount&) = delete;
    WakeCount& operator=(const WakeCount&) = delete;

    void raise();
    void lower();

    int descriptor() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
    int32_t m_process;
};

} // namespace vsm::platform
