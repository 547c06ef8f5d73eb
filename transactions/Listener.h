#pragma once

#include "platform/OwnedThread.h"
#include "transport/IListener.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class CServerMessage;
class IJMSEvents;

// Listener of a topic: turns each received message into its push message and
// has it report to the sink. A plain listener does it on the receive thread. A
// threaded one returns at once and runs the reports on a worker thread of its
// own, one at a time in the order the messages arrived; the worker is joined
// when the listener goes.
class CListener : public IListener {
public:
    explicit CListener(bool threaded);
    ~CListener() override;
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    void SetEventSink(IJMSEvents* sink) { m_sink.store(sink); }
    // A message whose reading throws is deleted and the exception passed on.
    void OnMessage(CMessage* message) override;

private:
    void RunWorker();
    static void ExecuteAndDelete(std::unique_ptr<CServerMessage> message);

    const bool m_threaded;
    std::atomic<IJMSEvents*> m_sink{nullptr};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<CServerMessage>> m_pending;
    bool m_stopping = false;
    vsm::platform::OwnedThread m_worker;
};
