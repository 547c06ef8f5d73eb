#include "platform/window/WakeCount.h"

#include "platform/Files.h"
#include "platform/Poll.h"
#include "platform/window/OwnProcessId.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace vsm::platform {

WakeCount::WakeCount()
    : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)), m_process(ownProcessId()) {
    if (!m_fd.valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void WakeCount::raise() {
    if (ownProcessId() != m_process)
        return;
    const uint64_t one = 1;
    // The count never comes near its limit: it is at most the raises in flight.
    [[maybe_unused]] ssize_t written =
        retryOnInterrupt([&] { return ::write(m_fd.get(), &one, sizeof one); });
}

void WakeCount::lower() {
    if (ownProcessId() != m_process)
        return;
    for (;;) {
        uint64_t one = 0;
        if (retryOnInterrupt([&] { return ::read(m_fd.get(), &one, sizeof one); }) == sizeof one ||
            errno != EAGAIN)
            return;
        // The raise this lower pairs with was decided before it and is on its
        // way from another thread: wait for it to land.
        pollfd entry{m_fd.get(), POLLIN, 0};
        pollOnce(std::span(&entry, 1), -1);
    }
}

} // namespace vsm::platform
