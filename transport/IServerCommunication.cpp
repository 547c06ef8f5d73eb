/*
 * Keeps the process-wide pointer to the installed server communication and supplies default bodies
 * for some of the interface's operations. RequestReconnect goes through that pointer, so callers
 * need not hold the facade themselves. The defaults free the block they are given, or answer false
 * through the out pointer, and report success.
 */
#include "transport/IServerCommunication.h"

#include "channel/VsmMsg.h"
#include "foundation/LogScope.h"

#include <atomic>

namespace {

// Atomic, so it may be read and replaced from different threads. It does not keep the object
// alive: whoever installed the facade removes it before destroying it.
std::atomic<IServerCommunication*> s_serverCommunication{nullptr};

} // namespace

IServerCommunication* GetServerCommunication() {
    return s_serverCommunication.load();
}

void SetServerCommunication(IServerCommunication* communication) {
    s_serverCommunication.store(communication);
}

void RequestReconnect() {
    // Loaded once into a local, so the null check and the call use the same pointer even if it is
    // replaced in between.
    if (IServerCommunication* communication = GetServerCommunication()) {
        communication->Reconnect();
        return;
    }
    VSM_LOG(LOG_LEVEL_WARNING, "No server communication to reconnect; request dropped");
}

// A fake that watches something else still owns the blocks it is handed.
int32_t IServerCommunication::LoadSession(CVsmMsg* block) {
    // An override takes over this duty: the caller gives up the block with the call.
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::DownloadMedia(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::ReloadProject(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::EnablePostReceive(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::Post(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::PostDelivery(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::DownloadDelivery(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::CancelBroadcast(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::CancelAllRequests(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::IsBroadcasting(bool* out) {
    // The answer travels through the pointer, which may be null; the 0 returned is only the result
    // code.
    if (out)
        *out = false;
    return 0;
}
int32_t IServerCommunication::IsBroadcastPending(bool* out) {
    if (out)
        *out = false;
    return 0;
}
int32_t IServerCommunication::Pause(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::SetOwnership(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::RequestOwnership(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IServerCommunication::RegisterCustomDataType(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
