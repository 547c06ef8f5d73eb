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
// A listener overrides only what it handles: the others do nothing (a block
// handed over is still freed) and a question answers 0 or false.
class IVqsControlServicesEvents {
public:
    virtual void OnChat(int32_t userId, const char* text);
    virtual void OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text);
    virtual void OnMessagesAvailable(int32_t count);
    virtual int32_t OnConnectionLost(int32_t error);
    virtual int32_t OnServerMessage(const char* text, const char* url, bool okCancel);
    virtual void OnStatusText(const char* text, bool busy);
    virtual void OnUrlReceived(const char* url);
    virtual void OnNamedUrl(const char* name, const char* url);
    virtual void OnUserJoined(const CVsmUserInfo& user);
    virtual void OnUserLeft(int32_t userNumber);
    virtual void OnPostStart();
    virtual void OnDownloadStart(bool wholeSession);
    virtual void OnDownloadEnd(bool wholeSession);
    virtual void OnPaused();
    virtual void OnResumed();
    virtual int32_t OnConnectionState(int32_t stage);
    virtual int32_t OnLogonFailed(int32_t error);
    virtual void OnLoggedOff(const char* reason);
    virtual void OnLoggedOn(const char* userName, int32_t userId, bool kova);
    virtual void OnPostComplete(int32_t result, const std::string& text, CPostSnapshot* snapshot);
    virtual void OnSessionLeft();
    virtual void OnSessionCreated();
    virtual void OnSessionDeleted();
    // The block-taking operations own the block and free it; they return 0,
    // or the code that refused the block.
    virtual int32_t OnCriticalOperation(CVsmMsg* block);
    virtual void OnDataDownloaded(const char* spoolPath, bool wholeSession);
    virtual void OnDownloadFailed(int32_t error);
    virtual void OnCacheMirrorConfigNeeded(int32_t sessionNumber, const std::string& projectName,
                                           const std::string& sessionName);
    // True when the session's transfers are encrypted.
    virtual bool OnSessionKeyNeeded(const std::string& keyCheckValue);
    virtual void OnCacheMirrorError(int32_t error, int32_t sessionNumber);
    virtual void OnCreateProjectFolderFailed(int32_t error);
    virtual void OnFileSystemView(const char* path, const char* name, bool secure);
    virtual int32_t OnRequestLoadSession(CVsmMsg* block);
    virtual int32_t OnRequestCreateSession(CVsmMsg* block);
    virtual int32_t OnRequestEditPermissions(CVsmMsg* block);
    virtual void OnSessionLoaded(IVsmSessionInfo* info, const CId& projectId, bool kova);
    virtual void OnLoadSessionFailed(int32_t error, const std::string& reason,
                                     int32_t sessionNumber);
    virtual void OnFileSystemViewFailed(int32_t error, int32_t folderId);
    virtual int32_t OnUseSessionRequests(CVsmMsg* block);
    virtual int32_t OnRequestVesmarPrefs(CVsmMsg* block);
    virtual void OnLoadSessionRequest(int32_t sessionNumber);
    virtual void OnPermissionsChanged(PermissionLevel level, int32_t userId, int32_t sessionId);
    virtual int32_t OnEditPermissions(CVsmMsg* block);
    virtual void OnPermissions(CPersistentMemoryBuffer* permissions);
    virtual void OnGetPermissionsFailed(int32_t error);
    virtual void OnSetPermissionsFailed(int32_t error);
    virtual int32_t OnReconnectFailed(int32_t delaySeconds);
    virtual int32_t OnReconnecting();
    virtual void OnResetProgress();
    // A null id: the session was deleted.
    virtual void OnSessionCreatedOrDeleted(CVesmarId projectId);
    virtual void OnCancelRequest();
    // Buffers stay the caller's.
    virtual void OnSetOwnership(CPersistentMemoryBuffer* ids, int32_t owner);
    virtual void OnRequestOwnership(CPersistentMemoryBuffer* ids, int32_t requester);
    virtual void OnInitializeOwnership(CPersistentMemoryBuffer* table);
    virtual void OnMediaDownloaded(CId assetId, RendClassType renderClass);
    virtual void OnMediaDownloadFailed(CId assetId, RendClassType renderClass, int32_t error,
                                       const char* text);
    virtual void OnMissingPlugIn(const char* plugInName, const char* fileName);
    virtual void OnMediaCompressed(CPersistentMemoryBuffer* rendering);
    virtual void OnMediaDecompressed(CPersistentMemoryBuffer* rendering);
    virtual void OnMediaCompressFailed(CId assetId, RendClassType renderClass, int32_t error);
    virtual void OnMediaDecompressFailed(CId assetId, RendClassType renderClass, int32_t error);
    virtual void OnDeliveryPrice(int32_t cost, const char* text);
    virtual void OnCreateDeliveryFailed(int32_t error, const char* text, int32_t value);
    virtual void OnRemoteLogoff(const char* reason);

protected:
    ~IVqsControlServicesEvents() = default;
};
