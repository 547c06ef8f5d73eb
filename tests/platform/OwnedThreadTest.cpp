/*
 * Starts threads through an OwnedThread and checks who waits for them: a later join, a join from
 * the thread itself, a moved-to owner, or nobody once the owner is destroyed on its own thread.
 * Gates keep a body running until the test lets it go, so the order of events does not depend on
 * timing.
 */
#include "platform/OwnedThread.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using vsm::platform::OwnedThread;

namespace {

// A body that runs until released, so a test decides when each thread ends.
struct Gate {
    std::promise<void> open;
    // Built from open, so it must be declared after it; a promise can be set once, so a gate never
    // closes again.
    std::shared_future<void> opened = open.get_future().share();
    void pass() const { opened.wait(); }
};

} // namespace

TEST(OwnedThread, JoinWaitsForEveryThreadStartedIncludingEarlierOnes) {
    Gate first, second;
    std::atomic<int> ended{0};
    OwnedThread owner;
    owner.start([&] {
        first.pass();
        ++ended;
    });
    // Starting again must not wait for the first thread, which still runs.
    owner.start([&] {
        second.pass();
        ++ended;
    });
    EXPECT_TRUE(owner.started());
    EXPECT_FALSE(owner.isCurrent());
    // Both gates open before join, which would otherwise wait for bodies that cannot end.
    first.open.set_value();
    second.open.set_value();
    owner.join();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_FALSE(owner.started());
}

TEST(OwnedThread, AJoinFromTheThreadItselfLeavesItToALaterJoin) {
    Gate release;
    std::atomic<bool> joinedItself{false}, wasCurrent{false};
    OwnedThread owner;
    owner.start([&] {
        wasCurrent = owner.isCurrent();
        owner.join(); // would deadlock if it waited for itself
        joinedItself = true;
        release.pass();
    });
    // The body has come back from its own join but cannot end until the gate below opens.
    ASSERT_TRUE(vsm::test::Eventually([&] { return joinedItself.load(); }));
    EXPECT_TRUE(wasCurrent.load());
    release.open.set_value();
    owner.join();
    EXPECT_FALSE(owner.started());
}

TEST(OwnedThread, AnOwnerDestroyedOnItsOwnThreadLetsThatThreadFinish) {
    std::atomic<bool> finished{false};
    // The lambda's copy of the shared pointer keeps the outer holder alive while reset() destroys
    // the OwnedThread inside it.
    auto owner = std::make_shared<std::unique_ptr<OwnedThread>>(std::make_unique<OwnedThread>());
    Gate started;
    (*owner)->start([owner, &started, &finished] {
        started.pass();
        owner->reset(); // the owner goes while its thread still runs
        finished = true;
    });
    started.open.set_value();
    EXPECT_TRUE(vsm::test::Eventually([&] { return finished.load(); }));
}

TEST(OwnedThread, AMovedOwnerJoinsWhatTheFirstStarted) {
    Gate release;
    std::atomic<bool> ended{false};
    OwnedThread first;
    first.start([&] {
        release.pass();
        ended = true;
    });
    OwnedThread second(std::move(first));
    EXPECT_FALSE(first.started());
    EXPECT_TRUE(second.started());
    release.open.set_value();
    second.join();
    EXPECT_TRUE(ended.load());
}
