/*
 * Keeps one shared instance that counts begun and ended tasks and logs a busy or idle scope as the
 * counts and the paused flag change. Begin calls raise a counter and go through BusyUnlessPaused;
 * End calls lower it and go through AfterEnd. Counting goes on during a pause, so Unpause can tell
 * from the sum whether work is open. The mutex covers creating and deleting the instance, not the
 * counters, which are atomics.
 */
#include "persistence/ProcessManager.h"

#include "foundation/LogScope.h"

#include <mutex>

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

CProcessManager*& Instance() {
    static CProcessManager* instance = nullptr;
    return instance;
}

} // namespace

CProcessManager* CProcessManager::GetProcessManager() {
    // The constructor runs under this lock, so it must not call GetProcessManager: std::mutex is
    // not recursive.
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (!Instance())
        Instance() = new CProcessManager();
    return Instance();
}

void CProcessManager::Delete() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    // Pointers handed out earlier dangle from here on.
    delete Instance();
    Instance() = nullptr;
}

CProcessManager::CProcessManager() {
    Idle();
}

void CProcessManager::Reset() {
    m_ioTasks = 0;
    m_cpuTasks = 0;
    m_paused = false;
    Idle();
}

void CProcessManager::BeginIOTask() {
    VSM_LOG(LOG_LEVEL_VERBOSE, "IO bound task begun");
    ++m_ioTasks;
    BusyUnlessPaused();
}

void CProcessManager::BeginCPUTask() {
    VSM_LOG(LOG_LEVEL_VERBOSE, "CPU bound task begun");
    ++m_cpuTasks;
    BusyUnlessPaused();
}

void CProcessManager::EndIOTask() {
    VSM_LOG(LOG_LEVEL_VERBOSE, "IO task finished");
    --m_ioTasks;
    AfterEnd();
}

void CProcessManager::EndCPUTask() {
    VSM_LOG(LOG_LEVEL_VERBOSE, "CPU task finished");
    --m_cpuTasks;
    AfterEnd();
}

void CProcessManager::Pause() {
    CLogScope scope(LOG_SOURCE_VQSV, "CProcessManager::Pause");
    bool expected = false;
    // Only the call that flips the flag goes on, so a repeated Pause does not enter Idle again.
    if (!m_paused.compare_exchange_strong(expected, true))
        return;
    VSM_LOG(LOG_LEVEL_VERBOSE, "Entering Paused state");
    Idle();
}

void CProcessManager::Unpause() {
    CLogScope scope(LOG_SOURCE_VQSV, "CProcessManager::Unpause");
    bool expected = true;
    if (!m_paused.compare_exchange_strong(expected, false))
        return;
    VSM_LOG(LOG_LEVEL_VERBOSE, "Entering Unpaused state");
    // Tasks begun during the pause were counted without entering Busy, so that is made up for
    // here.
    if (TaskSum() > 0)
        Busy();
}

void CProcessManager::BusyUnlessPaused() {
    if (TaskSum() > 0 && !m_paused)
        Busy();
}

void CProcessManager::AfterEnd() {
    // An end without its begin must not leave a negative count behind.
    if (TaskSum() < 1) {
        // The last end arrives here with a sum of 0, a surplus end with -1; both leave zero
        // counts.
        m_ioTasks = 0;
        m_cpuTasks = 0;
        Idle();
    }
}

void CProcessManager::Busy() {
    CLogScope scope(LOG_SOURCE_VQSV, "CProcessManager::Busy");
}

void CProcessManager::Idle() {
    CLogScope scope(LOG_SOURCE_VQSV, "CProcessManager::Idle");
}
