#include "platform/window/WaitableEvent.h"

#include "platform/Poll.h"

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
    if (tryTake())
        return true;
    pollfd entry{m_fd.get(), POLLIN, 0};
    return pollUntil(deadlineAfter(milliseconds), std::span(&entry, 1),
                     [&](int ready) -> std::optional<bool> {
                         // Another waiter may have taken the count that woke us.
                         if (tryTake())
                             return true;
                         if (ready <= 0)
                             return false;
                         return std::nullopt;
                     });
}

} // namespace vsm::platform
