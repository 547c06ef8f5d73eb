#include "foundation/WorkerThread.h"

#include "platform/Thread.h"

#include <system_error>

CWorkerThread::CWorkerThread(WorkerThreadProc proc, void* parameter)
    : m_thread([this, proc, parameter] {
          m_threadId.store(vsm::platform::currentThreadId());
          m_exitCode.store(proc(parameter));
          m_running.store(false);
      }) {}

CWorkerThread::~CWorkerThread() {
    Join();
}

void CWorkerThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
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
