#include "platform/window/InstanceLock.h"

#include "platform/Files.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>

namespace vsm::platform {

InstanceLock InstanceLock::tryTake(const std::string& name) {
    InstanceLock lock;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return lock;
    std::string path;
    try {
        path = runtimeFolder() + "/" + name + ".lock";
    } catch (const std::exception&) {
        return lock;
    }
    UniqueFd file(retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }));
    if (!file.valid())
        return lock;
    // The lock belongs to this open file: it goes when the descriptor closes
    // or the process ends, and a program started later gets no copy of it.
    if (retryOnInterrupt([&] { return ::flock(file.get(), LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK)
            lock.m_state = State::HeldElsewhere;
        return lock;
    }
    lock.m_file = std::move(file);
    lock.m_state = State::Held;
    return lock;
}

} // namespace vsm::platform
