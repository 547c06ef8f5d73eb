#pragma once

#include <atomic>
#include <cstdint>

// Counts the control application's running work, input/output-bound tasks
// (server transactions) and processor-bound tasks (render tasks, the delivery
// worker), and keeps a paused flag. Its Busy and Idle states show in the log
// as the scopes "CProcessManager::Busy" and "CProcessManager::Idle". Callers on
// any thread may use it without a lock.
class CProcessManager {
public:
    // The process-wide manager, created on first use (entering Idle).
    static CProcessManager* GetProcessManager();
    // Destroys the manager; the next GetProcessManager makes a new one.
    static void Delete();

    void Reset();
    void BeginIOTask();
    void BeginCPUTask();
    void EndIOTask();
    void EndCPUTask();
    void Pause();
    void Unpause();

    int32_t GetIOTaskCount() const { return m_ioTasks.load(); }
    int32_t GetCPUTaskCount() const { return m_cpuTasks.load(); }
    bool IsPaused() const { return m_paused.load(); }

    CProcessManager(const CProcessManager&) = delete;
    CProcessManager& operator=(const CProcessManager&) = delete;

private:
    CProcessManager();
    ~CProcessManager() = default;

    int32_t TaskSum() const { return m_ioTasks.load() + m_cpuTasks.load(); }
    void BusyUnlessPaused();
    void AfterEnd();
    void Busy();
    void Idle();

    std::atomic<int32_t> m_ioTasks{0};
    std::atomic<int32_t> m_cpuTasks{0};
    std::atomic<bool> m_paused{false};
};
