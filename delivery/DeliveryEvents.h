/*
 * Declares the object through which the server communication reports to a delivery, and a function
 * that reads a delivery's description out of a session's information. The communication's threads
 * call the overrides directly, and each override decides whether its event is passed on. With no
 * data members, one event cannot leave anything behind for the next, so whatever must last has to
 * be kept by the receivers.
 */
#pragma once

#include "transport/IVqsControlServicesEvents.h"

// The server communication's events in the delivery modes. Holds nothing:
// what a delivery cares about goes to the controller, its window side or the
// delivery services, always on the user-interface thread (the events arrive
// on the transaction, receive and reconnect threads); everything else is
// ignored.
class CDeliveryEvents final : public IVqsControlServicesEvents {
public:
    CDeliveryEvents() = default;
    virtual ~CDeliveryEvents() = default;

    // Each signature has to match the interface exactly. The override keyword turns a mismatch
    // into a compile error; without it, a changed parameter could quietly make a new function that
    // the communication never calls.
    void OnChat(int32_t userId, const char* text) override;
    void OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text) override;
    void OnMessagesAvailable(int32_t count) override;
    // This event returns a value, so the calling thread needs an answer before it can go on. Work
    // posted to another thread cannot supply that answer unless the call waits for it.
    int32_t OnConnectionLost(int32_t error) override;
    // The texts are plain pointers whose lifetime the signature does not promise. A handler that
    // lets work run later has to copy them before it returns.
    int32_t OnServerMessage(const char* text, const char* url, bool okCancel) override;
    void OnStatusText(const char* text, bool busy) override;
    void OnUrlReceived(const char* url) override;
    void OnNamedUrl(const char* name, const char* url) override;
    void OnUserJoined(const CVsmUserInfo& user) override;
    void OnUserLeft(int32_t userNumber) override;
    void OnPostStart() override;
    void OnDownloadStart(bool wholeSession) override;
    void OnDownloadEnd(bool wholeSession) override;
    void OnPaused() override;
    void OnResumed() override;
    int32_t OnConnectionState(int32_t stage) override;
    int32_t OnLogonFailed(int32_t error) override;
    void OnLoggedOff(const char* reason) override;
    void OnLoggedOn(const char* userName, int32_t userId, bool kova) override;
    void OnPostComplete(int32_t result, const std::string& text, CPostSnapshot* snapshot) override;
    void OnSessionLeft() override;
    void OnSessionCreated() override;
    void OnSessionDeleted() override;
    void OnCriticalOperation(CVsmMsg* block) override;
    void OnDataDownloaded(const char* spoolPath, bool wholeSession) override;
    void OnDownloadFailed(int32_t error) override;
    // The names come as references, so unlike the const char* texts of other events they cannot be
    // null, though they may be empty.
    void OnCacheMirrorConfigNeeded(int32_t sessionNumber, const std::string& projectName,
                                   const std::string& sessionName) override;
    bool OnSessionKeyNeeded(const std::string& keyCheckValue) override;
    void OnCacheMirrorError(int32_t error, int32_t sessionNumber) override;
    void OnCreateProjectFolderFailed(int32_t error) override;
    void OnFileSystemView(const char* path, const char* name, bool secure) override;
    void OnRequestLoadSession(CVsmMsg* block) override;
    void OnRequestCreateSession(CVsmMsg* block) override;
    void OnRequestEditPermissions(CVsmMsg* block) override;
    // DescribeDelivery takes the same information type by reference, so a null pointer has to be
    // ruled out before info is dereferenced for it.
    void OnSessionLoaded(IVsmSessionInfo* info, const CId& projectId, bool kova) override;
    void OnLoadSessionFailed(int32_t error, const std::string& reason,
                             int32_t sessionNumber) override;
    void OnFileSystemViewFailed(int32_t error, int32_t folderId) override;
    void OnUseSessionRequests(CVsmMsg* block) override;
    void OnRequestVesmarPrefs(CVsmMsg* block) override;
    void OnLoadSessionRequest(int32_t sessionNumber) override;
    void OnPermissionsChanged(PermissionLevel level, int32_t userId, int32_t sessionId) override;
    void OnEditPermissions(CVsmMsg* block) override;
    void OnPermissions(CPersistentMemoryBuffer* permissions) override;
    void OnGetPermissionsFailed(int32_t error) override;
    void OnSetPermissionsFailed(int32_t error) override;
    int32_t OnReconnectFailed(int32_t delaySeconds) override;
    int32_t OnReconnecting() override;
    void OnResetProgress() override;
    void OnSessionCreatedOrDeleted(CVesmarId projectId) override;
    void OnCancelRequest() override;
    void OnSetOwnership(CPersistentMemoryBuffer* ids, int32_t owner) override;
    void OnRequestOwnership(CPersistentMemoryBuffer* ids, int32_t requester) override;
    void OnInitializeOwnership(CPersistentMemoryBuffer* table) override;
    // An asset id comes with a render class here and in the failure events, so both are needed to
    // match a failure to its request.
    void OnMediaDownloaded(CId assetId, RendClassType renderClass) override;
    void OnMediaDownloadFailed(CId assetId, RendClassType renderClass, int32_t error,
                               const char* text) override;
    void OnMissingPlugIn(const char* plugInName, const char* fileName) override;
    void OnMediaCompressed(CPersistentMemoryBuffer* rendering) override;
    void OnMediaDecompressed(CPersistentMemoryBuffer* rendering) override;
    void OnMediaCompressFailed(CId assetId, RendClassType renderClass, int32_t error) override;
    void OnMediaDecompressFailed(CId assetId, RendClassType renderClass, int32_t error) override;
    void OnDeliveryPrice(int32_t cost, const char* text) override;
    void OnCreateDeliveryFailed(int32_t error, const char* text, int32_t value) override;
    void OnRemoteLogoff(const char* reason) override;
};

// A forward declaration is enough to declare a function returning the type; a file that calls
// DescribeDelivery needs the full definition.
struct DeliveryDescription;
// The delivery's description from a joined session's information: its
// custom information read with its length and cut at the first NUL.
DeliveryDescription DescribeDelivery(IVsmSessionInfo& info);
