#pragma once

#include "foundation/RecursiveLock.h"
#include "foundation/VsmException.h"

// Holds a CRecursiveLock for a scope, taken with a time-out; test owns()
// before relying on it.
class CScopedLock {
public:
    CScopedLock(CRecursiveLock& lock, int32_t milliseconds)
        : m_lock(lock), m_owned(lock.Lock(milliseconds)) {}
    ~CScopedLock() {
        if (m_owned)
            m_lock.Unlock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    bool owns() const { return m_owned; }

private:
    CRecursiveLock& m_lock;
    bool m_owned;
};

// The same for operations that report a lock they cannot get by throwing
// CVsmNonFatalException 0x88040101 "Acquire lock timeout".
class CScopedLockOrThrow : public CScopedLock {
public:
    CScopedLockOrThrow(CRecursiveLock& lock, int32_t milliseconds, int line, const char* file)
        : CScopedLock(lock, milliseconds) {
        if (!owns())
            throw CVsmNonFatalException(VSM_E_TIMEOUT, CVesmarId::NoId(), line, file,
                                        "Acquire lock timeout");
    }
};
