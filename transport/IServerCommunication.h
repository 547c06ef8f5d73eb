#pragma once

#include <cstdint>

// The server communication facade as the transport sees it: the one door to
// ask for a reconnect and to learn that a log-off is under way. The facade
// installs itself; until it does, a request is logged and dropped.
class IServerCommunication {
public:
    virtual ~IServerCommunication() = default;
    // Starts reconnecting on a worker of its own and returns at once.
    virtual int32_t Reconnect() = 0;
    virtual bool IsLoggingOff() = 0;
};

// The installed facade, or null.
IServerCommunication* GetServerCommunication();
// Installs the facade (null removes it); the caller keeps ownership.
void SetServerCommunication(IServerCommunication* communication);

// Asks the installed facade to reconnect; without one the request is logged
// and dropped.
void RequestReconnect();
