#include "platform/window/WaitableEvent.h"

#include "platform/Clock.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>

namespace vsm::platform {

WaitableEvent::WaitableEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!m_fd.valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void WaitableEvent::set() {
    const uint64_t one = 1;
    // A full counter (never reached in practice) still leaves the event readable.
    [[maybe_unused]] ssize_t written = ::write(m_fd.get(), &one, sizeof one);
}

bool WaitableEvent::tryTake() {
    uint64_t value = 0;
    return ::read(m_fd.get(), &value, sizeof value) == sizeof value;
}

bool WaitableEvent::wait(int milliseconds) {
    const int64_t deadline = milliseconds < 0 ? -1 : steadyMilliseconds() + milliseconds;
    for (;;) {
        if (tryTake())
            return true;
        int timeout = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - steadyMilliseconds();
            if (left <= 0)
                return false;
            timeout = static_cast<int>(left);
        }
        pollfd entry{m_fd.get(), POLLIN, 0};
        if (::poll(&entry, 1, timeout) < 0 && errno != EINTR)
            return false;
    }
}

} // namespace vsm::platform
