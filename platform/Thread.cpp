/*
 * Wraps the Linux calls for a thread's id, name, niceness and processor affinity. Each function
 * acts on the calling thread.
 */
#include "platform/Thread.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vsm::platform {

uint32_t currentThreadId() {
    thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

void setCurrentThreadName(const std::string& name) {
    // Linux refuses a name longer than 15 bytes plus its NUL instead of shortening it, so it is
    // cut first.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

bool setCurrentThreadPriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
    case ThreadPriority::Lowest:
        nice = 19;
        break;
    case ThreadPriority::BelowNormal:
        nice = 5;
        break;
    case ThreadPriority::Normal:
        nice = 0;
        break;
    case ThreadPriority::AboveNormal:
        nice = -5;
        break;
    }
    // On Linux the niceness belongs to the thread named by its kernel id.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), nice) == 0;
}

size_t usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // Fails, for one, when the kernel's processor mask is larger than cpu_set_t; the answer is
    // then 1.
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return static_cast<size_t>(std::max(CPU_COUNT(&cores), 1));
}

} // namespace vsm::platform
