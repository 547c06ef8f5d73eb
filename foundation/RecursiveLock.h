#pragma once

#include "platform/Export.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// The system's mutual-exclusion lock: recursive for the thread that holds it and
// always taken with a time-out. It reports failure by its results and never
// throws; its users decide what a time-out means.
class VSM_EXPORT CRecursiveLock {
public:
    CRecursiveLock() = default;
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;

    // Waits up to milliseconds (-1 waits without limit); true once held.
    bool Lock(int32_t milliseconds);
    // Releases once; false, changing nothing, when the caller does not hold it.
    bool Unlock();
    // Remembers how deep the caller holds the lock and releases it fully.
    bool ReleaseAll();
    // Takes the lock again, without limit, as deep as ReleaseAll found it.
    bool Reacquire();

    int32_t GetCount() const { return m_count.load(); }
    bool IsHeldByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    std::timed_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    std::atomic<int32_t> m_count{0};
    int32_t m_savedCount = 0;
};
