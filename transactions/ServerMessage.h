#pragma once

#include "persistence/Dynamic.h"

#include <cstdint>

class CId;
class CMessage;
class IJMSEvents;

// A message the server pushes on a topic the client subscribed to. The topic's
// listener makes it from the received message, sets its sink, calls Initialize
// (which copies what it needs, since the received message goes when the
// listener returns) and then Execute, which reports it to the sink.
class CServerMessage : public CDynamic {
public:
    ~CServerMessage() override;

    virtual void Initialize(CMessage* message) = 0;
    virtual void Execute() = 0;
    virtual const CId& GetClassId() const = 0;

    int32_t GetMsgType() const { return m_msgType; }
    void SetEventSink(IJMSEvents* sink) { m_sink = sink; }
    IJMSEvents* GetEventSink() const { return m_sink; }

protected:
    explicit CServerMessage(int32_t msgType) : m_msgType(msgType) {}

private:
    int32_t m_msgType;
    IJMSEvents* m_sink = nullptr;
};
