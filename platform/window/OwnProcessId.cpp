/*
 * Caches the process id in an atomic where 0 means not asked yet; a fork handler registered on the
 * first call sets it back to 0 in the child.
 */
#include "platform/window/OwnProcessId.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace vsm::platform {

int32_t ownProcessId() {
    static std::atomic<int32_t> cached{0};
    static const bool resetInChild = [] {
        ::pthread_atfork(nullptr, nullptr, [] { cached.store(0); });
        return true;
    }();
    (void)resetInChild;
    int32_t pid = cached.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = static_cast<int32_t>(::getpid());
        cached.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

} // namespace vsm::platform
