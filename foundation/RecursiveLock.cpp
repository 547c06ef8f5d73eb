#include "foundation/RecursiveLock.h"

#include <chrono>

bool CRecursiveLock::Lock(int32_t milliseconds) {
    if (IsHeldByCurrentThread()) {
        ++m_count;
        return true;
    }
    // A free lock is taken at once: a timed wait reads the clock first, which
    // was most of the cost of a queue's push or pop.
    if (milliseconds < 0)
        m_mutex.lock();
    else if (!m_mutex.try_lock() && !m_mutex.try_lock_for(std::chrono::milliseconds(milliseconds)))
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
