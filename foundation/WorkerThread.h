#pragma once

#include "platform/Export.h"
#include "platform/OwnedThread.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The function a worker thread runs, with the parameter given at its start; its
// result becomes the thread's exit code.
using WorkerThreadProc = uint32_t (*)(void* parameter);

// A worker thread started by BeginWorkerThread. Its owner keeps it; destroying it
// waits for the thread to end, so no worker outlives the object that started it.
// The thread itself may destroy its object (a worker that ends its own job): then
// it runs to its end without touching the object and is joined after.
class VSM_EXPORT CWorkerThread {
public:
    CWorkerThread(WorkerThreadProc proc, void* parameter);
    ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Waits for the thread to end; does nothing when it was already joined.
    void Join();
    bool IsRunning() const { return m_state->running.load(); }
    // The function's result once the thread has ended, else 0.
    uint32_t GetExitCode() const { return m_state->exitCode.load(); }
    // The kernel's id of the thread, known once it has started.
    uint32_t GetThreadId() const { return m_state->threadId.load(); }

private:
    // Shared with the thread, so it outlives an object the thread destroyed.
    struct State {
        std::atomic<bool> running{true};
        std::atomic<uint32_t> exitCode{0};
        std::atomic<uint32_t> threadId{0};
    };
    std::shared_ptr<State> m_state;
    vsm::platform::OwnedThread m_thread;
};

// Starts a worker thread with normal priority and the default stack size that
// runs proc(parameter); null when no thread can be started.
VSM_EXPORT std::unique_ptr<CWorkerThread> BeginWorkerThread(WorkerThreadProc proc, void* parameter);
