/*
 * Checks a lock that its owner may take several times, that refuses other threads, and that can be
 * let go at full depth and taken back later. The depth returned by ReleaseAll is the value handed
 * to Reacquire, so the caller has to keep it in between. The second thread runs to its end inside
 * each step, which keeps the order of events fixed.
 */
#include "foundation/RecursiveLock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// Runs fn on another thread and returns its result.
template <typename Fn> auto onOtherThread(Fn fn) {
    // The async policy forces a new thread; a deferred call would run on the caller, which may own
    // the lock and would be let in. Waiting in get() also keeps the locals captured by reference
    // alive.
    return std::async(std::launch::async, fn).get();
}

} // namespace

TEST(RecursiveLock, IsRecursiveForItsOwnerAndTimesOutForOthers) {
    CRecursiveLock lock;
    ASSERT_TRUE(lock.Lock(0));
    ASSERT_TRUE(lock.Lock(0));
    EXPECT_EQ(lock.GetCount(), 2);
    EXPECT_FALSE(onOtherThread([&] { return lock.Lock(50); }));
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_EQ(lock.GetCount(), 0);
    EXPECT_TRUE(onOtherThread([&] { return lock.Lock(50) && lock.Unlock(); }));
}

TEST(RecursiveLock, UnlockByAThreadThatDoesNotHoldItIsRefused) {
    CRecursiveLock lock;
    EXPECT_FALSE(lock.Unlock());
    ASSERT_TRUE(lock.Lock(-1));
    EXPECT_FALSE(onOtherThread([&] { return lock.Unlock(); }));
    EXPECT_EQ(lock.GetCount(), 1);
    EXPECT_TRUE(lock.Unlock());
}

TEST(RecursiveLock, ReleaseAllAndReacquireRestoreTheDepth) {
    CRecursiveLock lock;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lock.Lock(0));
    const int32_t depth = lock.ReleaseAll();
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(lock.GetCount(), 0);
    EXPECT_TRUE(onOtherThread([&] { return lock.Lock(0) && lock.Unlock(); }));
    ASSERT_TRUE(lock.Reacquire(depth));
    EXPECT_EQ(lock.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lock.Unlock());
    // A fourth unlock fails, which shows that exactly three levels were restored.
    EXPECT_FALSE(lock.Unlock());
}

// Two threads that each let the lock go for a while (a send that failed on
// each): each takes it back as deep as it held it, whatever the other held.
TEST(RecursiveLock, EachThreadReacquiresItsOwnDepth) {
    CRecursiveLock lock;
    ASSERT_TRUE(lock.Lock(0));
    ASSERT_TRUE(lock.Lock(0));
    const int32_t depth = lock.ReleaseAll();
    // While this thread keeps its depth of 2 in a local, the other goes through the same release
    // and return with a depth of 1.
    EXPECT_TRUE(onOtherThread([&] {
        if (!lock.Lock(0))
            return false;
        const int32_t own = lock.ReleaseAll();
        const bool held = lock.Reacquire(own) && lock.GetCount() == 1;
        // Unlock stands first so that it runs even when held is false; otherwise the lock would
        // stay taken.
        return lock.Unlock() && held;
    }));
    ASSERT_TRUE(lock.Reacquire(depth));
    EXPECT_EQ(lock.GetCount(), 2);
    EXPECT_TRUE(lock.Unlock());
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.Unlock());
}

TEST(RecursiveLock, ReleaseAllOnAFreeLockSucceeds) {
    CRecursiveLock lock;
    EXPECT_EQ(lock.ReleaseAll(), 0);
    // Taking back a depth of 0 succeeds without acquiring the lock.
    EXPECT_TRUE(lock.Reacquire(0));
    EXPECT_EQ(lock.GetCount(), 0);
}
