// The user's instance lock: one holder at a time, within a process and
// between processes, gone with its holder and never inherited by a program
// the holder starts.
#include "platform/window/InstanceLock.h"
#include "platform/UserFolders.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using vsm::platform::InstanceLock;
using State = InstanceLock::State;

constexpr char kName[] = "InstanceLockTest";

// Marks the child and the test leave each other in the runtime folder.
std::string Mark(const char* name) {
    return vsm::platform::runtimeFolder() + "/" + name;
}

// What another process sees while the test holds the lock, then once the
// test let it go (tens and units).
VSM_TEST_CHILD(instanceLockStates) {
    const State whileHeld = InstanceLock::tryTake(kName).state();
    std::ofstream(Mark("looked")) << "1";
    if (!vsm::test::Eventually([] { return std::filesystem::exists(Mark("released")); }, 30000))
        return 99;
    const State afterwards = InstanceLock::tryTake(kName).state();
    return static_cast<int>(whileHeld) * 10 + static_cast<int>(afterwards);
}

TEST(InstanceLock, OneHolderAtATime) {
    {
        InstanceLock first = InstanceLock::tryTake(kName);
        EXPECT_EQ(first.state(), State::Held);
        EXPECT_EQ(InstanceLock::tryTake(kName).state(), State::HeldElsewhere);
        InstanceLock moved = std::move(first);
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(first.held());
        EXPECT_EQ(InstanceLock::tryTake(kName).state(), State::HeldElsewhere);
    }
    EXPECT_EQ(InstanceLock::tryTake(kName).state(), State::Held) << "it went with its holder";
    for (const char* name : {"", "a/b", "..", "."})
        EXPECT_EQ(InstanceLock::tryTake(name).state(), State::Unavailable) << name;
}

TEST(InstanceLock, AnotherProcessWaitsForItAndAChildDoesNotKeepIt) {
    auto lock = std::make_unique<InstanceLock>(InstanceLock::tryTake(kName));
    ASSERT_TRUE(lock->held());
    // The child is a program this process started: were the lock's file
    // inherited, the child would still hold the lock after the test let go.
    auto child = vsm::test::ChildProcess::start("instanceLockStates");
    EXPECT_TRUE(
        vsm::test::Eventually([] { return std::filesystem::exists(Mark("looked")); }, 30000));
    lock.reset();
    std::ofstream(Mark("released")) << "1";
    EXPECT_EQ(child.wait(),
              static_cast<int>(State::HeldElsewhere) * 10 + static_cast<int>(State::Held));
}

} // namespace
