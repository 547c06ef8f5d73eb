#include "delivery/state/DeliveryLock.h"

#include "platform/Files.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <system_error>

namespace {

// Beside the state file, never replaced: the state file itself is renamed
// over, which would leave a lock on it behind on the old file.
constexpr const char* kLockFileName = "delivery.lock";

} // namespace

bool CDeliveryLock::Hold() {
    if (m_fd.valid())
        return true;
    std::string path;
    try {
        path = vsm::platform::stateFolder() + "/" + kLockFileName;
    } catch (const std::system_error&) {
        // Without a private state folder no state file is kept either.
        return true;
    }
    vsm::platform::UniqueFd fd(vsm::platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }));
    if (!fd.valid())
        return true;
    if (vsm::platform::retryOnInterrupt([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
        return errno != EWOULDBLOCK;
    m_fd = std::move(fd);
    return true;
}

void CDeliveryLock::Release() {
    m_fd.reset();
}
