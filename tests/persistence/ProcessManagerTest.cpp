/*
 * Tests the process-wide manager that counts running IO and CPU tasks and holds a pause flag. The
 * fixture fetches the manager before each test and deletes it afterwards, so counts and flag do
 * not carry over.
 */
#include "persistence/ProcessManager.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class ProcessManagerTest : public ::testing::Test {
protected:
    ~ProcessManagerTest() override { CProcessManager::Delete(); }
    CProcessManager* manager = CProcessManager::GetProcessManager();
};

} // namespace

TEST_F(ProcessManagerTest, IsOneProcessWideObjectUntilDeleted) {
    EXPECT_EQ(CProcessManager::GetProcessManager(), manager);
    manager->BeginIOTask();
    CProcessManager::Delete();
    // The old pointer is dead after Delete and must be fetched again. The task begun before shows
    // that the object is new, since its address alone could be reused.
    manager = CProcessManager::GetProcessManager();
    EXPECT_EQ(manager->GetIOTaskCount(), 0);
}

TEST_F(ProcessManagerTest, CountsTasksOfBothKinds) {
    manager->BeginIOTask();
    manager->BeginCPUTask();
    manager->BeginCPUTask();
    manager->EndCPUTask();
    EXPECT_EQ(manager->GetIOTaskCount(), 1);
    EXPECT_EQ(manager->GetCPUTaskCount(), 1);
    manager->EndIOTask();
    manager->EndCPUTask();
    EXPECT_EQ(manager->GetIOTaskCount() + manager->GetCPUTaskCount(), 0);
}

TEST_F(ProcessManagerTest, AnEndWithoutABeginIsCorrectedToZero) {
    manager->EndIOTask();
    EXPECT_EQ(manager->GetIOTaskCount(), 0);
    manager->EndCPUTask();
    EXPECT_EQ(manager->GetCPUTaskCount(), 0);

    // The correction zeroes both counts once the sum falls below one.
    manager->BeginIOTask();
    // IO stands at 1 and CPU drops to -1. The sum is 0, so the IO task still open is forgotten
    // too.
    manager->EndCPUTask();
    EXPECT_EQ(manager->GetIOTaskCount(), 0);
    EXPECT_EQ(manager->GetCPUTaskCount(), 0);
}

TEST_F(ProcessManagerTest, PauseAndResetKeepTheirFlags) {
    manager->Pause();
    manager->Pause();
    EXPECT_TRUE(manager->IsPaused());
    manager->BeginCPUTask();
    EXPECT_EQ(manager->GetCPUTaskCount(), 1);
    // Pausing is a flag, not a count: one Unpause undoes both calls to Pause. Tasks are still
    // counted while paused.
    manager->Unpause();
    EXPECT_FALSE(manager->IsPaused());
    manager->Unpause();
    EXPECT_FALSE(manager->IsPaused());

    manager->Pause();
    manager->BeginIOTask();
    // Clears the pause flag as well as both counts.
    manager->Reset();
    EXPECT_FALSE(manager->IsPaused());
    EXPECT_EQ(manager->GetIOTaskCount(), 0);
    EXPECT_EQ(manager->GetCPUTaskCount(), 0);
}

TEST_F(ProcessManagerTest, CountsStayExactAcrossThreads) {
    std::vector<std::thread> threads;
    // 8 threads with 5000 rounds each make 40000 of each kind. The threads only begin tasks, so
    // the correction to zero cannot hide a lost count.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 5000; ++i) {
                manager->BeginIOTask();
                manager->BeginCPUTask();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(manager->GetIOTaskCount(), 40000);
    EXPECT_EQ(manager->GetCPUTaskCount(), 40000);
}
