#pragma once

#include "foundation/IVsmSessionInfo.h"
#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "foundation/VesmarId.h"
#include "persistence/PostSpool.h"

#include <cstdint>
#include <string>

class CPersistentMemoryBuffer;
class CVsmUserInfo;
struct CVsmMsg;

// The one receiver of the server communication's events: the services events
// stub in collaboration mode, the delivery events in the delivery modes. The
// rendering host reports its results through the same face. Calls come from
// the transaction handler thread, the receive thread and the ajc worker; the
// questions (cache-mirror configuration, session key, cache-mirror error)
// return only when the user has answered. Operations are in the order of the
// interface's table; the owner deletes an implementation through its own type.
class IVqsControlServicesEvents {
public:
    virtual void OnChat(int32_t userId, const char* text) = 0;
    virtual void OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text) = 0;
    virtual void OnMessagesAvailable(int32_t count) = 0;
    virtual int32_t OnConnectionLost(int32_t error) = 0;
    virtual int32_t OnServerMessage(const char* text, const char* url, bool okCancel) = 0;
    virtual void OnStatusText(const char* text, bool busy) = 0;
    virtual void OnUrlReceived(const char* url) = 0;
    virtual void OnNamedUrl(const char* name, const char* url) = 0;
    virtual void OnUserJoined(const CVsmUserInfo& user) = 0;
    virtual void OnUserLeft(int32_t userNumber) = 0;
    virtual void OnPostStart() = 0;
    virtual void OnDownloadStart(bool wholeSession) = 0;
    virtual void OnDownloadEnd(bool wholeSession) = 0;
    virtual void OnPaused() = 0;
    virtual void OnResumed() = 0;
    virtual int32_t OnConnectionState(int32_t stage) = 0;
    virtual int32_t OnLogonFailed(int32_t error) = 0;
    virtual void OnLoggedOff(const char* reason) = 0;
    virtual void OnLoggedOn(const char* userName, int32_t userId, bool kova) = 0;
    virtual void OnPostComplete(int32_t result, const std::string& text,
                                CPostSnapshot* snapshot) = 0;
    virtual void OnSessionLeft() = 0;
    virtual void OnSessionCreated() = 0;
    virtual void OnSessionDeleted() = 0;
    // The block-taking operations own the block and free it.
    virtual void OnCriticalOperation(CVsmMsg* block) = 0;
    virtual void OnDataDownloaded(const char* spoolPath, bool wholeSession) = 0;
    virtual void OnDownloadFailed(int32_t error) = 0;
    virtual void OnCacheMirrorConfigNeeded(int32_t sessionNumber, const std::string& projectName,
                                           const std::string& sessionName) = 0;
    // True when the session's transfers are encrypted.
    virtual bool OnSessionKeyNeeded(const std::string& keyCheckValue) = 0;
    virtual void OnCacheMirrorError(int32_t error, int32_t sessionNumber) = 0;
    virtual void OnCreateProjectFolderFailed(int32_t error) = 0;
    virtual void OnFileSystemView(const char* path, const char* name, bool secure) = 0;
    virtual void OnRequestLoadSession(CVsmMsg* block) = 0;
    virtual void OnRequestCreateSession(CVsmMsg* block) = 0;
    virtual void OnRequestEditPermissions(CVsmMsg* block) = 0;
    virtual void OnSessionLoaded(IVsmSessionInfo* info, const CId& projectId, bool kova) = 0;
    virtual void OnLoadSessionFailed(int32_t error, const std::string& reason,
                                     int32_t sessionNumber) = 0;
    virtual void OnFileSystemViewFailed(int32_t error, int32_t folderId) = 0;
    virtual void OnUseSessionRequests(CVsmMsg* block) = 0;
    virtual void OnRequestVesmarPrefs(CVsmMsg* block) = 0;
    virtual void OnLoadSessionRequest(int32_t sessionNumber) = 0;
    virtual void OnPermissionsChanged(PermissionLevel level, int32_t userId, int32_t sessionId) = 0;
    virtual void OnEditPermissions(CVsmMsg* block) = 0;
    virtual void OnPermissions(CPersistentMemoryBuffer* permissions) = 0;
    virtual void OnGetPermissionsFailed(int32_t error) = 0;
    virtual void OnSetPermissionsFailed(int32_t error) = 0;
    virtual int32_t OnReconnectFailed(int32_t delaySeconds) = 0;
    virtual int32_t OnReconnecting() = 0;
    virtual void OnResetProgress() = 0;
    // A null id: the session was deleted.
    virtual void OnSessionCreatedOrDeleted(CVesmarId projectId) = 0;
    virtual void OnCancelRequest() = 0;
    // Buffers stay the caller's.
    virtual void OnSetOwnership(CPersistentMemoryBuffer* ids, int32_t owner) = 0;
    virtual void OnRequestOwnership(CPersistentMemoryBuffer* ids, int32_t requester) = 0;
    virtual void OnInitializeOwnership(CPersistentMemoryBuffer* table) = 0;
    virtual void OnMediaDownloaded(CId assetId, RendClassType renderClass) = 0;
    virtual void OnMediaDownloadFailed(CId assetId, RendClassType renderClass, int32_t error,
                                       const char* text) = 0;
    virtual void OnMissingPlugIn(const char* plugInName, const char* fileName) = 0;
    virtual void OnMediaCompressed(CPersistentMemoryBuffer* rendering) = 0;
    virtual void OnMediaDecompressed(CPersistentMemoryBuffer* rendering) = 0;
    virtual void OnMediaCompressFailed(CId assetId, RendClassType renderClass, int32_t error) = 0;
    virtual void OnMediaDecompressFailed(CId assetId, RendClassType renderClass, int32_t error) = 0;
    virtual void OnDeliveryPrice(int32_t cost, const char* text) = 0;
    virtual void OnCreateDeliveryFailed(int32_t error, const char* text, int32_t value) = 0;
    virtual void OnRemoteLogoff(const char* reason) = 0;

protected:
    ~IVqsControlServicesEvents() = default;
};
