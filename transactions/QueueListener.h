#pragma once

#include "transport/IListener.h"

#include <atomic>

class IJMSEvents;

// Listener of a request queue: turns each received message into its response,
// reads it (a failure's message box or address is reported here) and hands it
// to the transaction handler, which gives it to the transaction that waits for
// it.
class CQueueListener : public IListener {
public:
    CQueueListener() = default;

    void SetEventSink(IJMSEvents* sink) { m_sink.store(sink); }
    // A response whose reading throws is deleted and the exception passed on.
    void OnMessage(CMessage* message) override;

private:
    std::atomic<IJMSEvents*> m_sink{nullptr};
};
