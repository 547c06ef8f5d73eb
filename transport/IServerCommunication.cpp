#include "transport/IServerCommunication.h"

#include "channel/VsmMsg.h"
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

// A fake that watches something else still owns the blocks it is handed.
void IServerCommunication::LoadSession(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::DownloadMedia(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::ReloadProject(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::EnablePostReceive(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::Post(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::PostDelivery(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::DownloadDelivery(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::CancelBroadcast(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::CancelAllRequests(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
int32_t IServerCommunication::IsBroadcasting(bool* out) {
    if (out)
        *out = false;
    return 0;
}
int32_t IServerCommunication::IsBroadcastPending(bool* out) {
    if (out)
        *out = false;
    return 0;
}
void IServerCommunication::Pause(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::SetOwnership(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::RequestOwnership(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
void IServerCommunication::RegisterCustomDataType(CVsmMsg* block) {
    CVsmMsg::Free(block);
}
