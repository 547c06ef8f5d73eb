#pragma once

#include "foundation/RecursiveLock.h"

#include <cstdint>

// Releases a recursive lock entirely for a wait and takes it back to the same
// depth when the scope ends, also by an exception. The depth is kept here, not
// in the lock, so that two threads may wait under the same lock.
class CLockReleaser {
public:
    explicit CLockReleaser(CRecursiveLock& lock) : m_lock(lock) {
        while (m_lock.IsHeldByCurrentThread() && m_lock.Unlock())
            ++m_depth;
    }
    ~CLockReleaser() {
        for (int32_t i = 0; i < m_depth; ++i)
            m_lock.Lock(-1);
    }
    CLockReleaser(const CLockReleaser&) = delete;
    CLockReleaser& operator=(const CLockReleaser&) = delete;

private:
    CRecursiveLock& m_lock;
    int32_t m_depth = 0;
};
