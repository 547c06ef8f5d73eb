#include "transport/IServerCommunication.h"

#include "foundation/LogScope.h"

#include <atomic>

namespace {

std::atomic<IServerCommunication*> s_serverCommunication{nullptr};

} // namespace

IServerCommunication* GetServerCommunication() {
    return s_serverCommunication.load();
}

void SetServerCommunication(IServerCommunication* communication) {
    s_serverCommunication.store(communication);
}

void RequestReconnect() {
    if (IServerCommunication* communication = GetServerCommunication()) {
        communication->Reconnect();
        return;
    }
    VSM_LOG(LOG_LEVEL_WARNING, "No server communication to reconnect; request dropped");
}
