#pragma once

#include "channel/MsgHandler.h"
#include "transport/IVqsControlServicesEvents.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CSyncEvent;
class IChatNames;
class IVsmControlServiceEvents;

namespace vsm::platform {
class InvokeTicket;
}

// The events sink of the control application in collaboration mode. Each
// server event (and each rendering result) goes to the user-interface side of
// the control services, to the library as its command, or both, in a fixed
// order. As message handler 3 it also takes the library's requests 300 to 306
// and turns them into calls on the control services.
//
// The control services own the stub and outlive it; calls come on any thread:
// server events on the transaction handler, receive and ajc threads, the
// library's requests and rendering results on the user-interface thread.
class CVsmServicesEventsStub final : public IVqsControlServicesEvents, public CMsgHandler {
public:
    // Events go to the control services' events, chat lines take their names
    // from names. Registers for the request codes with the messenger.
    CVsmServicesEventsStub(IVsmControlServiceEvents& events, IChatNames& names);
    ~CVsmServicesEventsStub() override;

    void OnChat(int32_t userId, const char* text) override;
    void OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text) override;
    void OnMessagesAvailable(int32_t count) override;
    int32_t OnConnectionLost(int32_t error) override;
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
    void OnRemoteLogoff(const char* reason) override;
    void OnLoggedOn(const char* userName, int32_t userId, bool kova) override;
    void OnPostComplete(int32_t result, const std::string& text, CPostSnapshot* snapshot) override;
    void OnSessionLeft() override;
    void OnSessionCreated() override;
    void OnSessionDeleted() override;
    int32_t OnCriticalOperation(CVsmMsg* block) override;
    void OnDataDownloaded(const char* spoolPath, bool wholeSession) override;
    void OnDownloadFailed(int32_t error) override;
    // Runs the dialog on the user-interface thread and returns once it has
    // been answered and its choice saved; while closing it asks nothing.
    void OnCacheMirrorConfigNeeded(int32_t sessionNumber, const std::string& projectName,
                                   const std::string& sessionName) override;
    // When the question was put to the user, waits for ReleaseWait. While
    // closing it puts no question and answers at once, as a user who cancels
    // the dialog: asked, no key given.
    bool OnSessionKeyNeeded(const std::string& keyCheckValue) override;
    // Returns once the error dialog has been answered, as the choice above.
    void OnCacheMirrorError(int32_t error, int32_t sessionNumber) override;
    void OnCreateProjectFolderFailed(int32_t error) override;
    void OnFileSystemView(const char* path, const char* name, bool secure) override;
    int32_t OnRequestLoadSession(CVsmMsg* block) override;
    int32_t OnRequestCreateSession(CVsmMsg* block) override;
    int32_t OnRequestEditPermissions(CVsmMsg* block) override;
    void OnSessionLoaded(IVsmSessionInfo* info, const CId& projectId, bool kova) override;
    void OnLoadSessionFailed(int32_t error, const std::string& reason,
                             int32_t sessionNumber) override;
    void OnFileSystemViewFailed(int32_t error, int32_t folderId) override;
    int32_t OnUseSessionRequests(CVsmMsg* block) override;
    int32_t OnRequestVesmarPrefs(CVsmMsg* block) override;
    void OnLoadSessionRequest(int32_t sessionNumber) override;
    void OnPermissionsChanged(PermissionLevel level, int32_t userId, int32_t sessionId) override;
    int32_t OnEditPermissions(CVsmMsg* block) override;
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
    void OnMediaDownloaded(CId assetId, RendClassType renderClass) override;
    void OnMediaDownloadFailed(CId assetId, RendClassType renderClass, int32_t error,
                               const char* text) override;
    void OnMissingPlugIn(const char* plugInName, const char* fileName) override;
    void OnMediaCompressed(CPersistentMemoryBuffer* rendering) override;
    void OnMediaDecompressed(CPersistentMemoryBuffer* rendering) override;
    void OnMediaCompressFailed(CId assetId, RendClassType renderClass, int32_t error) override;
    void OnMediaDecompressFailed(CId assetId, RendClassType renderClass, int32_t error) override;

    // Ends the session-key wait; an answer that comes after the question was
    // put but before the wait began ends the wait at once.
    virtual void ReleaseWait();
    // A log-off, shut-down or exit: ends an open key question and drops a
    // cache-mirror dialog that has not started, and answers every later
    // question at once until EndClosing, so that no server thread waits for a
    // user while the log-off or exit goes on. Leaves no answer behind for the
    // question of a later logon.
    void BeginClosing();
    // A logon: questions are put to the user again.
    void EndClosing();

    bool IsHostRequestRunning() const { return m_hostRequestRunning.load(); }

private:
    void RegisterRequests();
    // Runs a dialog of the events on the user-interface thread (at once when
    // called there) and waits until it has been answered, unless closing
    // drops it first.
    void RunDialog(const std::function<void()>& dialog);

    IVsmControlServiceEvents& m_events;
    IChatNames& m_names;
    std::atomic<bool> m_hostRequestRunning{false};
    std::unique_ptr<CSyncEvent> m_waitEvent;
    std::mutex m_questionLock; // guards the three below
    bool m_questionOpen = false;
    bool m_closing = false;
    std::vector<std::shared_ptr<vsm::platform::InvokeTicket>> m_openDialogs;
};
