#include "foundation/RecursiveLock.h"

#include <chrono>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VSM_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VSM_THREAD_SANITIZER 1
#endif

bool CRecursiveLock::TryLockFor(int32_t milliseconds) {
#ifdef VSM_THREAD_SANITIZER
    // The thread sanitizer does not see a wait on the steady clock
    // (pthread_mutex_clocklock): it would take every lock won that way for
    // none and report the data it guards. Its build waits on the system clock.
    return m_mutex.try_lock_until(std::chrono::system_clock::now() +
                                  std::chrono::milliseconds(milliseconds));
#else
    return m_mutex.try_lock_for(std::chrono::milliseconds(milliseconds));
#endif
}

bool CRecursiveLock::Lock(int32_t milliseconds) {
    if (IsHeldByCurrentThread()) {
        ++m_count;
        return true;
    }
    // A free lock is taken at once: a timed wait reads the clock first, which
    // was most of the cost of a queue's push or pop.
    if (milliseconds < 0)
        m_mutex.lock();
    else if (!m_mutex.try_lock() && !TryLockFor(milliseconds))
        return false;
    m_owner.store(std::this_thread::get_id());
    m_count.store(1);
    return true;
}

bool CRecursiveLock::Unlock() {
    if (!IsHeldByCurrentThread())
        return false;
    if (--m_count == 0) {
        m_owner.store(std::thread::id());
        m_mutex.unlock();
    }
    return true;
}

int32_t CRecursiveLock::ReleaseAll() {
    int32_t depth = 0;
    while (IsHeldByCurrentThread() && Unlock())
        ++depth;
    return depth;
}

bool CRecursiveLock::Reacquire(int32_t depth) {
    for (int32_t held = IsHeldByCurrentThread() ? m_count.load() : 0; held < depth; ++held) {
        if (!Lock(-1))
            return false;
    }
    return true;
}
