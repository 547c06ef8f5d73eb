#pragma once

#include "control/ChatLine.h"
#include "control/IControlShell.h"
#include "control/IVsmControlServiceEvents.h"
#include "control/IVsmControlServices.h"
#include "foundation/UserList.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CVsmServicesEventsStub;
struct CFileViewFilter;

// The preference section the filter preferences live in, and the link-file
// hand-over's section and keys.
constexpr const char* kFilteringSection = "Filtering";
constexpr const char* kGotoSection = "Goto";
constexpr const char* kGotoPathKey = "Path";
constexpr const char* kGotoSessionKey = "Session";

// The progress task of a reconnect.
constexpr int32_t PROGRESS_TASK_RECONNECTING = -3;

// The control application's hub in collaboration mode: the windows log on and
// off, chat, open sessions, browse folders and manage permissions through it,
// and the events stub it owns brings it the server's events, which it turns
// into what the windows show. One instance; GetControlServices returns it.
//
// Threads: the operations run on the user-interface thread; the events run on
// whichever thread raised them. The users, the session's fields, the flags and
// the deferred address are kept under one lock; window work goes to the
// user-interface dispatcher in call order (run at once when there is none),
// and is dropped when the hub or the shell is gone by then. The cache-mirror
// dialogs are the exception: the stub brings those events to the
// user-interface thread, where they show the dialog at once.
class CVsmControlServices final : public IVsmControlServices,
                                  public IVsmControlServiceEvents,
                                  private CUserList,
                                  private IChatNames {
public:
    // Registers itself as the instance and makes its events stub.
    CVsmControlServices();
    // Unregisters, then destroys the server communication, the progress
    // handler and the stub, in that order.
    ~CVsmControlServices() override;
    CVsmControlServices(const CVsmControlServices&) = delete;
    CVsmControlServices& operator=(const CVsmControlServices&) = delete;

    // The shell that shows what the events bring; null shows nothing. Set and
    // cleared on the user-interface thread; the shell outlives its setting.
    void SetShell(IControlShell* shell);

    // IVsmGluey.
    bool ShutDown() override;
    int32_t Logon(const std::string& user, const std::string& password) override;
    void Logoff(bool flag) override;
    int32_t GoToSession(uint32_t sessionId) override;
    int32_t ShowMessage(const std::string& text, const std::string& caption) override;
    bool IsLoggedOn() override;
    void Reconnect() override;

    // IVsmControlServices.
    void SendChat(const std::string& text) override;
    void SendPrivateChat(int32_t userNumber, const std::string& text) override;
    std::string LookupString(const std::string& key) override;
    void RequestUrl(uint32_t nodeId, int32_t urlType) override;
    std::string GetUserName() override;
    std::string GetHostVersionText() override;
    bool ReservedQuery() override { return false; }
    bool IsCriticalOperation() override;
    void CreateProjectFolder(const std::string& name, int32_t parentFolder, int32_t flag) override;
    void RequestFolderView(int32_t folderId) override;
    void CreateSession(const std::string& name, int32_t parentFolder, int32_t sampleRate,
                       int32_t bitDepth) override;
    void CancelRequest() override;
    void GetPermissions(int32_t id, int32_t kind) override;
    void SetPermissions(int32_t id, int32_t kind, CPersistentMemoryBuffer* permissions) override;
    void ReleaseEventWait() override;
    void SetSessionKey(const char* key) override;
    bool ReservedCheck(int32_t) override { return false; }
    void ReservedActionA() override {}
    void ReservedActionB() override {}
    void SelectRenderParameters(const CVesmarId& plugInId, int32_t renderClass) override;
    std::vector<CPlugInDesc> EnumeratePlugIns(int32_t renderClass) override;
    bool GetDefaultPlugIn(int32_t renderClass, CVesmarId* plugInId) override;
    void SetDefaultPlugIn(const CVesmarId& plugInId, int32_t renderClass) override;
    std::string GetVersionText() override;
    int32_t GetUserId() override;
    CVsmUserInfo GetLocalUserInfo(int32_t userId) override;
    void ResetStatusText(int32_t value) override;

    // IVsmControlServiceEvents.
    void OnChatText(const std::string& line) override;
    void OnPrivateChatText(int32_t userNumber, const std::string& line) override;
    void OnUserJoined(const CVsmUserInfo& user) override;
    void OnUserLeft(int32_t userNumber) override;
    void OnLoggedOff(const std::string& reason) override;
    void OnPostStart() override;
    void OnPostComplete(int32_t result) override;
    void OnDownloadStart(bool wholeSession) override;
    void OnDownloadEnd(bool wholeSession) override;
    void OnMessagesAvailable(int32_t count) override;
    void OnPaused() override;
    void OnResumed() override;
    void OnOpenUrl(const std::string& url) override;
    void OnNamedUrl(const std::string& name, const std::string& url) override;
    void OnSessionLeft() override;
    int32_t OnConnectionLost(int32_t error) override;
    bool OnServerMessage(const std::string& text, const std::string& url, bool okCancel) override;
    void OnStatusText(const std::string& text, bool busy) override;
    int32_t OnConnectionState(int32_t stage) override;
    int32_t OnLogonFailed(int32_t error) override;
    void SetCriticalOperation(bool critical) override;
    void ChooseCacheMirrorConfig(int32_t sessionId, const std::string& first,
                                 const std::string& second) override;
    bool OnSessionKeyNeeded(const std::string& keyCheckValue) override;
    void OnCacheMirrorError(int32_t sessionId, int32_t error) override;
    void OnCreateProjectFolderFailed(int32_t error) override;
    void OnFileSystemView(const char* path, const char* name, bool secure) override;
    void RequestLoadSessionWithFolderAndFormat(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                               int32_t bitDepth,
                                               const std::string& caption) override;
    void RequestLoadSessionWithFormat(int32_t sampleRate, int32_t bitDepth,
                                      const std::string& caption) override;
    void RequestLoadSessionWithFolder(int32_t folderId, int32_t itemId,
                                      const std::string& caption) override;
    void RequestLoadSession(const std::string& caption) override;
    void RequestCreateSession(const std::string& nameText, int32_t unusedA, int32_t unusedB,
                              int32_t unusedC, const std::string& caption) override;
    void RequestEditPermissions(const std::string& caption) override;
    void OnLoadSessionFailed(int32_t error, const std::string& text, int32_t sessionId) override;
    void OnFileSystemViewFailed(int32_t error, int32_t folderId) override;
    void UseSessionRequests() override;
    void OnSessionLoaded(IVsmSessionInfo* info) override;
    void RequestVesmarPrefs() override;
    int32_t OnReconnecting() override;
    void ResetProgress() override;
    int32_t OnReconnectFailed(int32_t delaySeconds) override;
    void OnPermissions(CPersistentMemoryBuffer* permissions) override;
    void OnGetPermissionsFailed(int32_t error) override;
    void OnSetPermissionsFailed(int32_t error) override;
    void EditPermissions(int32_t id, int32_t kind) override;
    void OnMissingPlugIn(const std::string& plugInName, const std::string& fileName) override;
    void OnLoadSessionRequest() override {}
    void OnRemoteLogoff(const std::string& reason) override;

    // The filter block sent with every folder view and folder creation.
    void FillFileViewFilter(CFileViewFilter& filter);
    // A browser the main window opens registers; false while one is open.
    bool RegisterBrowser();
    // A permissions dialog opened by a browser or the main window registers,
    // so that the permissions the server sends reach it.
    void RegisterPermissionsDialog();
    // The browsers and the permissions dialog call these when they go away.
    void ClearBrowser();
    void ClearPermissionsDialog();
    void ShowAllWindows(ShowCommand command);
    // Written by the create-session dialog before it calls CreateSession.
    void SetEncryptNewSession(bool encrypt);

    // The name of a user of the session, if the user is in it.
    std::optional<std::string> FindUserName(int32_t userNumber);
    // The users of the session (number and name) in number order.
    std::vector<std::pair<int32_t, std::string>> GetSessionUsers();
    // The current session and its project folder; 0 when none.
    int32_t GetSessionId();
    int32_t GetProjectId();
    bool IsTransferRunning();
    bool IsPaused();
    // The lower-cased user name of the last logon; empty after a log-off or a
    // failed logon. The chat lines of the local user use it.
    static std::string GetLogonUserName();

    // The events stub: the server communication's events sink.
    CVsmServicesEventsStub& GetEventsStub() { return *m_stub; }

private:
    using ShellWork = std::function<void(IControlShell&)>;

    // Hands window work to the user-interface thread, after what was handed
    // over before.
    void PostToShell(ShellWork work);
    void OpenUrlChecked(IControlShell& shell, const std::string& url);
    // Steps shared by a log-off and a reconnect: browser and permissions
    // dialog closed, web targets cleared.
    void CloseSessionWindows();
    // Opens a browser the services library asked for, unless one is open.
    void OpenHostBrowser(const SessionBrowserRequest& request);
    static void SetLogonUserName(const std::string& name);

    // IChatNames, for the stub's chat lines.
    int32_t GetLocalUserNumber() override;
    std::string GetLocalUserName() override;
    std::optional<std::string> GetSessionUserName(int32_t userNumber) override;

    // Guards the user list, the session's fields, the flags and the deferred
    // address.
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_strings;
    std::string m_userName;
    std::string m_versionText;
    bool m_criticalOperation = false;
    bool m_sessionRequestsOnly = false;
    bool m_transferRunning = false;
    bool m_paused = false;
    bool m_hostRequestRunning = false;
    bool m_creatingSession = false;
    bool m_encryptNewSession = false;
    int32_t m_bitDepthOverride = 0;
    int32_t m_sampleRateOverride = 0;
    int32_t m_sessionId = 0;
    int32_t m_projectId = 0;
    int32_t m_statusValue = 0;
    std::string m_deferredUrl;
    std::string m_sessionName;
    std::string m_projectName;
    // Why the link went or the server logged this logon off, for the log-off
    // that follows: the library keeps the user's project on a log-off with a
    // reason. Empty for the user's own.
    std::string m_unaskedLogoffReason;
    bool m_browserOpen = false;
    bool m_permissionsDialogOpen = false;

    std::atomic<IControlShell*> m_shell{nullptr};
    // Tells window work still queued whether the hub exists.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<CVsmServicesEventsStub> m_stub;
};

// The instance; null before its construction and from the start of its
// destruction.
CVsmControlServices* GetControlServices();
