/*
 * Runs a plain function on its own thread and publishes its id, result and end through a state
 * block that thread and object share.
 */
#include "foundation/WorkerThread.h"

#include "platform/Thread.h"

#include <system_error>

CWorkerThread::CWorkerThread(WorkerThreadProc proc, void* parameter)
    : m_state(std::make_shared<State>()) {
    m_thread.start([state = m_state, proc, parameter] {
        state->threadId.store(vsm::platform::currentThreadId());
        // Stored before running is cleared, so whoever sees running false reads the final exit
        // code.
        state->exitCode.store(proc(parameter));
        state->running.store(false);
    });
}

CWorkerThread::~CWorkerThread() = default;

void CWorkerThread::Join() {
    m_thread.join();
}

std::unique_ptr<CWorkerThread> BeginWorkerThread(WorkerThreadProc proc, void* parameter) {
    if (!proc)
        return nullptr;
    try {
        return std::make_unique<CWorkerThread>(proc, parameter);
    } catch (const std::system_error&) {
        return nullptr;
    }
}
