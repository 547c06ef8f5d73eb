// The listeners' defaults: a listener overrides what it handles. Blocks handed
// over are the listener's, so even an ignored one is freed; a question nobody
// answers gets 0 or false.
#include "transport/IVqsControlServicesEvents.h"

#include "channel/VsmMsg.h"

// These defaults touch no member state, so they need no lock although events arrive on several
// threads. An override that keeps state must guard it itself.
void IVqsControlServicesEvents::OnChat(int32_t, const char*) {}
// Sender first, recipient second. Both are int32_t, so a swap in an override would compile
// unnoticed.
void IVqsControlServicesEvents::OnPrivateChat(int32_t, int32_t, const char*) {}
void IVqsControlServicesEvents::OnMessagesAvailable(int32_t) {}
// The caller cannot tell this 0 from the 0 of a listener that handled the loss.
int32_t IVqsControlServicesEvents::OnConnectionLost(int32_t) {
    return 0;
}
int32_t IVqsControlServicesEvents::OnServerMessage(const char*, const char*, bool) {
    return 0;
}
void IVqsControlServicesEvents::OnStatusText(const char*, bool) {}
void IVqsControlServicesEvents::OnUrlReceived(const char*) {}
void IVqsControlServicesEvents::OnNamedUrl(const char*, const char*) {}
void IVqsControlServicesEvents::OnUserJoined(const CVsmUserInfo&) {}
void IVqsControlServicesEvents::OnUserLeft(int32_t) {}
void IVqsControlServicesEvents::OnPostStart() {}
void IVqsControlServicesEvents::OnDownloadStart(bool) {}
void IVqsControlServicesEvents::OnDownloadEnd(bool) {}
void IVqsControlServicesEvents::OnPaused() {}
void IVqsControlServicesEvents::OnResumed() {}
int32_t IVqsControlServicesEvents::OnConnectionState(int32_t) {
    return 0;
}
int32_t IVqsControlServicesEvents::OnLogonFailed(int32_t) {
    return 0;
}
void IVqsControlServicesEvents::OnLoggedOff(const char*) {}
void IVqsControlServicesEvents::OnLoggedOn(const char*, int32_t, bool) {}
// Unlike a block, the snapshot is neither freed nor kept here.
void IVqsControlServicesEvents::OnPostComplete(int32_t, const std::string&, CPostSnapshot*) {}
void IVqsControlServicesEvents::OnSessionLeft() {}
void IVqsControlServicesEvents::OnSessionCreated() {}
void IVqsControlServicesEvents::OnSessionDeleted() {}
// The caller gives the block up with the call, so without Free it would leak. An override replaces
// this body and takes over that duty; one that also calls this default must not touch or free the
// block afterwards.
int32_t IVqsControlServicesEvents::OnCriticalOperation(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
void IVqsControlServicesEvents::OnDataDownloaded(const char*, bool) {}
void IVqsControlServicesEvents::OnDownloadFailed(int32_t) {}
// A listener that asks the user holds the calling thread until the answer; this default returns at
// once and configures nothing.
void IVqsControlServicesEvents::OnCacheMirrorConfigNeeded(int32_t, const std::string&,
                                                          const std::string&) {}
// False says that the session's transfers are not encrypted, without looking at the key check
// value. A listener that serves encrypted sessions has to override this.
bool IVqsControlServicesEvents::OnSessionKeyNeeded(const std::string&) {
    return false;
}
void IVqsControlServicesEvents::OnCacheMirrorError(int32_t, int32_t) {}
void IVqsControlServicesEvents::OnCreateProjectFolderFailed(int32_t) {}
void IVqsControlServicesEvents::OnFileSystemView(const char*, const char*, bool) {}
// The 0 reports the block as taken, not refused, although nothing is loaded. An override that
// refuses returns its own code and still frees the block.
int32_t IVqsControlServicesEvents::OnRequestLoadSession(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IVqsControlServicesEvents::OnRequestCreateSession(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IVqsControlServicesEvents::OnRequestEditPermissions(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
void IVqsControlServicesEvents::OnSessionLoaded(IVsmSessionInfo*, const CId&, bool) {}
void IVqsControlServicesEvents::OnLoadSessionFailed(int32_t, const std::string&, int32_t) {}
void IVqsControlServicesEvents::OnFileSystemViewFailed(int32_t, int32_t) {}
int32_t IVqsControlServicesEvents::OnUseSessionRequests(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
int32_t IVqsControlServicesEvents::OnRequestVesmarPrefs(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
void IVqsControlServicesEvents::OnLoadSessionRequest(int32_t) {}
void IVqsControlServicesEvents::OnPermissionsChanged(PermissionLevel, int32_t, int32_t) {}
// Owns its argument despite the name it nearly shares with OnPermissions, which gets a buffer and
// does not free it.
int32_t IVqsControlServicesEvents::OnEditPermissions(CVsmMsg* block) {
    CVsmMsg::Free(block);
    return 0;
}
void IVqsControlServicesEvents::OnPermissions(CPersistentMemoryBuffer*) {}
void IVqsControlServicesEvents::OnGetPermissionsFailed(int32_t) {}
void IVqsControlServicesEvents::OnSetPermissionsFailed(int32_t) {}
int32_t IVqsControlServicesEvents::OnReconnectFailed(int32_t) {
    return 0;
}
int32_t IVqsControlServicesEvents::OnReconnecting() {
    return 0;
}
void IVqsControlServicesEvents::OnResetProgress() {}
// Deletion arrives here too, as a null id, so an override tests the id before looking up a project
// with it.
void IVqsControlServicesEvents::OnSessionCreatedOrDeleted(CVesmarId) {}
void IVqsControlServicesEvents::OnCancelRequest() {}
// In the three ownership events the buffer remains the caller's. Freeing it as a block is freed
// would leave the caller with a dangling pointer.
void IVqsControlServicesEvents::OnSetOwnership(CPersistentMemoryBuffer*, int32_t) {}
void IVqsControlServicesEvents::OnRequestOwnership(CPersistentMemoryBuffer*, int32_t) {}
void IVqsControlServicesEvents::OnInitializeOwnership(CPersistentMemoryBuffer*) {}
// The id comes by value here but by const reference in OnSessionLoaded. A listener's method with a
// different parameter list hides this default instead of overriding it, and the event is silently
// lost; the override keyword makes that a compile error.
void IVqsControlServicesEvents::OnMediaDownloaded(CId, RendClassType) {}
void IVqsControlServicesEvents::OnMediaDownloadFailed(CId, RendClassType, int32_t, const char*) {}
void IVqsControlServicesEvents::OnMissingPlugIn(const char*, const char*) {}
void IVqsControlServicesEvents::OnMediaCompressed(CPersistentMemoryBuffer*) {}
void IVqsControlServicesEvents::OnMediaDecompressed(CPersistentMemoryBuffer*) {}
void IVqsControlServicesEvents::OnMediaCompressFailed(CId, RendClassType, int32_t) {}
void IVqsControlServicesEvents::OnMediaDecompressFailed(CId, RendClassType, int32_t) {}
void IVqsControlServicesEvents::OnDeliveryPrice(int32_t, const char*) {}
void IVqsControlServicesEvents::OnCreateDeliveryFailed(int32_t, const char*, int32_t) {}
// Nothing in the signature keeps the text alive after the call, so an override that needs the
// reason later copies it.
void IVqsControlServicesEvents::OnRemoteLogoff(const char*) {}
