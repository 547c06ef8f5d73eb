#pragma once

#include <cstdint>

class IVqsControlServicesEvents;

// What the control services need of the events stub they own: the stub is
// the server communication's events sink, tells the services library about
// the hub's own decisions, and lets a thread waiting for the user's session
// key go on. The stub implements these beside its sink operations of the
// same names.
class IVsmServicesEventsStub {
public:
    virtual ~IVsmServicesEventsStub() = default;

    // The sink to hand the server communication: the stub itself.
    virtual IVqsControlServicesEvents* GetEventsSink() = 0;
    virtual void OnLoggedOff(const char* reason) = 0;
    virtual void OnLoadSessionRequest(int32_t sessionNumber) = 0;
    virtual void OnCancelRequest() = 0;
    virtual void ReleaseWait() = 0;
};
