/*
 * Turns a received message into its push message and executes it, either at once on the receive
 * thread or through a queue that one worker drains in arrival order. The mutex guards the queue
 * and the stop flag, which the worker's wait tests together; the sink is atomic and needs no lock.
 */
#include "transactions/Listener.h"

#include "foundation/LogScope.h"
#include "transactions/MessageFactories.h"
#include "transactions/ServerMessage.h"

#include <exception>

CListener::CListener(bool threaded) : m_threaded(threaded) {
    if (m_threaded)
        m_worker.start([this] { RunWorker(); });
}

CListener::~CListener() {
    if (!m_worker.started())
        return;
    {
        // Set under the mutex: changed between the worker's test and its wait, the wake-up could
        // be lost and the join below would not return.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void CListener::OnMessage(CMessage* message) {
    std::unique_ptr<CServerMessage> pushed = PushMessageFactory(message);
    if (!pushed)
        return;
    pushed->SetEventSink(m_sink.load());
    // On a throw the half-read object goes with the unique pointer.
    pushed->Initialize(message);
    if (!m_threaded) {
        ExecuteAndDelete(std::move(pushed));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(pushed));
    }
    m_wake.notify_one();
}

void CListener::ExecuteAndDelete(std::unique_ptr<CServerMessage> message) {
    message->Execute();
}

void CListener::RunWorker() {
    CLogScope scope(LOG_SOURCE_SCOM, "CListener::RunWorker");
    for (;;) {
        std::unique_ptr<CServerMessage> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            // What has not run when the listener goes is dropped.
            if (m_stopping)
                break;
            next = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // Runs with the mutex released, so that OnMessage can queue more meanwhile. A message that
        // throws is logged and the loop goes on to the next.
        try {
            ExecuteAndDelete(std::move(next));
        } catch (const std::exception& error) {
            VSM_LOG(LOG_LEVEL_ERROR, "Server message failed: " << error.what());
        } catch (...) {
            VSM_LOG(LOG_LEVEL_ERROR, "Server message failed");
        }
    }
    std::lock_guard lock(m_mutex);
    m_pending.clear();
}
