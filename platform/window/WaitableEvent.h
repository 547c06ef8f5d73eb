#pragma once

#include "platform/UniqueFd.h"

namespace vsm::platform {

// An auto-reset event on an eventfd: set() leaves it signalled until one wait
// takes the signal; several sets before a wait count as one. Its descriptor is
// readable while it is signalled, so a wait can also watch other descriptors.
class WaitableEvent {
public:
    WaitableEvent();
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    void set();
    // Clears the signal without waiting; true when it was set.
    bool tryTake();
    // Waits up to milliseconds (-1 without limit); true when it took the signal.
    bool wait(int milliseconds);

    int descriptor() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

} // namespace vsm::platform
