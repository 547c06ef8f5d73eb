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
    // Releases the lock fully; how deep the caller held it (0 when it did
    // not), which the caller keeps for Reacquire: two threads may each have
    // let the lock go meanwhile.
    int32_t ReleaseAll();
    // Takes the lock again, without limit, as deep as depth.
    bool Reacquire(int32_t depth);

    int32_t GetCount() const { return m_count.load(); }
    bool IsHeldByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    // A timed wait for the lock after a first try failed.
    bool TryLockFor(int32_t milliseconds);

    std::timed_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    std::atomic<int32_t> m_count{0};
};
