// The server's events as the windows show them.
#include "control/ControlErrors.h"
#include "control/VsmControlServices.h"

#include "foundation/ErrorTable.h"
#include "foundation/FixedText.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "platform/shell/OpenUrl.h"
#include "progress/ProgressHandler.h"
#include "transactions/TxnErrors.h"
#include "transport/CacheMirrorConfig.h"
#include "transport/CacheMirrorPrefs.h"
#include "transport/ServerEndpoint.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace {

// Texts handed to a status bar or the key dialog fit 256 bytes with their end.
constexpr size_t kShortTextCapacity = 256;

// Web targets cleared when the user is logged off or the link is rebuilt, in
// this order.
constexpr const char* kSessionWebTargets[] = {"HOME", "MYVESMAR", "THISSTUDIO", "MESSAGES"};

// The page offering the plug-in installers.
constexpr const char* kPlugInDownloadUrl = "https://www.vesmar.net/plugins/";

// These four stages are told apart by OnConnectionState and ConnectionStageText: 3 and 4 have a
// text here, 6 and 7 end the connect dialog, and other stages take their text from LogonStageText.
constexpr int32_t kStageLocatingSession = 3;
constexpr int32_t kStageJoiningSession = 4;
constexpr int32_t kStageLoggedOn = 6;
constexpr int32_t kStageJoined = 7;

// The kind says which id space a number belongs to: EditPermissions compares a kind 1 id with
// m_projectId and a kind 2 id with m_sessionId, and favorites are removed by the same pair.
constexpr int32_t kKindProjectFolder = 1;
constexpr int32_t kKindSession = 2;

constexpr const char* kDisconnectedText = "Disconnected";
constexpr const char* kLoggedOffByServerText = "The server logged you off.";
constexpr const char* kReconnectingText = "Reconnecting...";
constexpr int32_t kReconnectingPriority = 4;

// At most 255 bytes of the text, cut at a character's boundary.
std::string ShortText(const std::string& text) {
    // The capacity counts the closing zero, so a text of 300 bytes comes back with 255 at most.
    // The result is built from a C string and ends at the first zero byte.
    char field[kShortTextCapacity];
    vsm::fixedtext::Store(field, sizeof(field), text.c_str(), text.size());
    return field;
}

// Takes a text the caller frees with VsmDeallocate.
std::string TakeCopy(char* text) {
    // A null text becomes an empty string. The copy must be complete before the deallocation,
    // since the characters are gone after it.
    std::string copy = text ? text : "";
    VsmDeallocate(text);
    return copy;
}

// Only stages 3 and 4 are worded here. An empty result from LogonStageText makes OnConnectionState
// leave the progress text as it is.
std::string ConnectionStageText(int32_t stage) {
    switch (stage) {
    case kStageLocatingSession:
        return "Locating Session...";
    case kStageJoiningSession:
        return "Joining Session ...";
    default:
        return LogonStageText(stage);
    }
}

// The fixed sentences win over the error table, which is asked only for codes without a case of
// their own.
std::string LogonFailedText(int32_t error) {
    switch (error) {
    case VSM_E_CONNECTION:
        return "Failed to connect to server.";
    case VSM_E_SOFTWARE_VERSION:
        return "Incompatible Software Version";
    case VSM_E_CANNOT_CONNECT:
        return "Connection Timed Out";
    case VSM_E_BAD_LOGON:
        return "Invalid username or password.";
    case VSM_E_SERVER_DATABASE:
        return "Database error";
    case VSM_E_USER_SUSPENDED:
        return "User is suspended";
    case VSM_E_UNREADABLE_SERVER_MESSAGE:
        return "The server sent an answer this program cannot read.";
    case VSM_E_ACCOUNT_SUSPENDED:
        return "Your account is suspended.";
    case VSM_E_NO_ACCOUNT:
        return "No account was found for this user name.";
    case VSM_E_UNKNOWN:
        return "Unknown Error";
    default: {
        // A code of the server's not named above still has its sentence.
        const char* text = VsmErrorTableText(error);
        // A code with no entry, or with an empty one, still gives a sentence, so the logon failure
        // is never shown without text.
        return text && *text ? std::string(text) : std::string("Unknown Error");
    }
    }
}

// Unlike LogonFailedText, this does not ask the error table: a code without a case gets the
// general sentence.
std::string CreateProjectFolderFailedText(int32_t error) {
    switch (error) {
    case VSM_E_ACCOUNT_SUSPENDED:
        return "You can not create projects, because your account is suspended.";
    case VSM_E_ACCOUNT_PRIVILEGES:
        return "Your account does not have sufficient privileges to complete the last action.  "
               "To upgrade your account, please click the \"Upgrade Account\" button in the web "
               "interface.";
    case VSM_E_NO_ACCOUNT:
        return "You can not create projects because no account was found.  If you previously "
               "had \nan account, it may have expired or been deleted.";
    default:
        return "The attempt to create a project folder has failed.";
    }
}

} // namespace

// Callers run this inside a posted call, with the shell at hand. A refused address is dropped with
// a warning that does not repeat the address, and the user sees nothing.
void CVsmControlServices::OpenUrlChecked(IControlShell& shell, const std::string& url) {
    // Addresses come from the server: only web pages are opened.
    if (!vsm::platform::isOpenableUrl(url)) {
        VSM_LOG(LOG_LEVEL_WARNING, "Address not opened: not an http or https address");
        return;
    }
    shell.OpenUrl(url);
}

// Shared by the log-off and the reconnect. Clearing the two flags also lets later requests open a
// browser or permissions dialog again.
void CVsmControlServices::CloseSessionWindows() {
    bool closeBrowser = false;
    bool closePermissions = false;
    {
        // The flags are read and cleared under one lock, so when two calls follow each other only
        // the first posts the close. The posts wait until the lock is released.
        std::lock_guard lock(m_mutex);
        closeBrowser = m_browserOpen;
        closePermissions = m_permissionsDialogOpen;
        m_browserOpen = false;
        m_permissionsDialogOpen = false;
    }
    if (closeBrowser)
        PostToShell([](IControlShell& shell) { shell.CloseBrowser(); });
    if (closePermissions)
        PostToShell([](IControlShell& shell) { shell.ClosePermissionsDialog(); });
    // An empty address clears a target. None of these names is DEFERRED, so each one reaches the
    // shell through SetWebTarget.
    for (const char* target : kSessionWebTargets)
        OnNamedUrl(target, std::string());
}

// The line is captured by value, because the posted call may run after the caller's string is
// gone. The other posted calls take their arguments in the same way.
void CVsmControlServices::OnChatText(const std::string& line) {
    PostToShell([line](IControlShell& shell) { shell.AddChatText(line); });
}

void CVsmControlServices::OnPrivateChatText(int32_t userNumber, const std::string& line) {
    PostToShell(
        [userNumber, line](IControlShell& shell) { shell.AddPrivateChatLine(userNumber, line); });
}

// The user enters the list before the shell hears of the number, so the name is already on record
// when the posted call runs.
void CVsmControlServices::OnUserJoined(const CVsmUserInfo& user) {
    const int32_t number = user.GetId().ToInt32();
    {
        std::lock_guard lock(m_mutex);
        // A user already present (a new link of the same user joining before
        // the old one is seen gone) has not come back.
        if (!AddUser(number, user.GetName().c_str()))
            return;
    }
    PostToShell([number](IControlShell& shell) { shell.AddChatUser(number); });
}

// The counterpart of OnUserJoined: the shell is told only when DropUser really removed someone, so
// a repeated departure posts nothing the second time.
void CVsmControlServices::OnUserLeft(int32_t userNumber) {
    {
        std::lock_guard lock(m_mutex);
        // Nobody the chat knows has gone.
        if (!DropUser(userNumber))
            return;
    }
    PostToShell([userNumber](IControlShell& shell) { shell.RemoveChatUser(userNumber); });
}

// The reason is not used here. CloseSessionWindows takes m_mutex itself, so it runs before the
// lock below is taken.
void CVsmControlServices::OnLoggedOff(const std::string& /*reason*/) {
    CloseSessionWindows();
    PostToShell([](IControlShell& shell) {
        shell.SetSessionTitle(0, "", "");
        shell.SetStatusText(kDisconnectedText, false);
    });
    std::lock_guard lock(m_mutex);
    DropAllUsers();
}

// Posts and downloads share m_transferRunning: either start sets it and either end clears it,
// whatever the result or the extent of the transfer.
void CVsmControlServices::OnPostStart() {
    std::lock_guard lock(m_mutex);
    m_transferRunning = true;
}

void CVsmControlServices::OnPostComplete(int32_t /*result*/) {
    std::lock_guard lock(m_mutex);
    m_transferRunning = false;
}

void CVsmControlServices::OnDownloadStart(bool /*wholeSession*/) {
    std::lock_guard lock(m_mutex);
    m_transferRunning = true;
}

void CVsmControlServices::OnDownloadEnd(bool /*wholeSession*/) {
    std::lock_guard lock(m_mutex);
    m_transferRunning = false;
}

// The shell learns only whether there are messages, not how many: a count of 3 turns the sign on
// and a count of 0 turns it off.
void CVsmControlServices::OnMessagesAvailable(int32_t count) {
    PostToShell([count](IControlShell& shell) { shell.SetMessagesAvailable(count != 0); });
}

void CVsmControlServices::OnPaused() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
}

void CVsmControlServices::OnResumed() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
}

// The address is checked when the posted call runs, by OpenUrlChecked.
void CVsmControlServices::OnOpenUrl(const std::string& url) {
    PostToShell([this, url](IControlShell& shell) { OpenUrlChecked(shell, url); });
}

void CVsmControlServices::OnNamedUrl(const std::string& name, const std::string& url) {
    // The DEFERRED address is kept instead of shown. OnLoadSessionFailed opens it when a load ends
    // with VSM_E_SESSION_DEFERRED, so it has to arrive before that failure.
    if (name == "DEFERRED") {
        std::lock_guard lock(m_mutex);
        m_deferredUrl = url;
        return;
    }
    PostToShell([name, url](IControlShell& shell) {
        // HELP is set twice on purpose of the flow: after SetHelpUrl it goes on to SetWebTarget
        // like every other name.
        if (name == "HELP")
            shell.SetHelpUrl(url);
        shell.SetWebTarget(name, url);
    });
}

void CVsmControlServices::OnSessionLeft() {
    {
        // With the ids and names cleared together under one lock, EditPermissions can no longer
        // pair an id with the name of the session just left.
        std::lock_guard lock(m_mutex);
        m_sessionId = 0;
        m_projectId = 0;
        m_sessionName.clear();
        m_projectName.clear();
    }
    PostToShell([](IControlShell& shell) {
        shell.SetSessionTitle(0, "", "");
        shell.EnableChat(false);
    });
}

// The error selects one of four special sentences or the general one. The same text serves as the
// stored log-off reason and as the message box, so both tell the user the same thing.
int32_t CVsmControlServices::OnConnectionLost(int32_t error) {
    const std::string text =
        error == VSM_E_SESSION_REVISION
            ? "The session was modified while you were disconnected.  \nTo Continue working, "
              "reconnect and load the session again."
        : error == VSM_E_UNREADABLE_SERVER_MESSAGE
            ? "The server sent a message this program cannot read, so the connection was "
              "closed.  Please logon again to restore the connection"
        : error == VSM_E_OBJECT_DELETED
            ? "The server no longer knows this session, so it cannot be rejoined.  Please "
              "logon again and load a session."
        : error == VSM_E_PERMISSION
            ? "The server no longer lets you into this session, so it cannot be rejoined.  "
              "Please logon again and load a session."
            : "VesmarControl has lost its connection to the server.  Please logon again to "
              "restore the connection";
    {
        std::lock_guard lock(m_mutex);
        // Stored before the post, so the reason is in place by the time the posted disconnect
        // command runs.
        m_unaskedLogoffReason = text;
    }
    PostToShell([text](IControlShell& shell) {
        // The box comes first: ShowMessageBox hands back the user's answer, so the disconnect
        // command follows only once the text has been read and answered.
        shell.ShowMessageBox(text, "Network Error", BoxButtons::Ok);
        shell.OnMainWindowCommand(ID_CONNECT_DISCONNECT);
    });
    return 0;
}

void CVsmControlServices::OnRemoteLogoff(const std::string& reason) {
    // The library takes a log-off without a reason for the user's own and
    // drops the project: the server's log-off always names one.
    const bool said =
        std::any_of(reason.begin(), reason.end(), [](char c) { return std::isgraph(c & 0xFF); });
    std::lock_guard lock(m_mutex);
    // A given reason is cut by ShortText to fit a short text field; otherwise the fixed sentence
    // stands in, so the stored reason is not empty.
    m_unaskedLogoffReason = said ? ShortText(reason) : kLoggedOffByServerText;
}

bool CVsmControlServices::OnServerMessage(const std::string& text, const std::string& url,
                                          bool okCancel) {
    // The box goes over the windows: hidden for it, the main window would
    // vanish from the user's sight with it.
    PostToShell([this, text, url, okCancel](IControlShell& shell) {
        // The address is opened only on OK. A box with an OK button alone opens it in the same
        // way, and an empty address opens nothing.
        const BoxAnswer answer =
            shell.ShowMessageBox(text, "", okCancel ? BoxButtons::OkCancel : BoxButtons::Ok);
        if (answer == BOX_OK && !url.empty())
            OpenUrlChecked(shell, url);
    });
    // This returns before the box has been answered, so the result says nothing about the user's
    // choice.
    return false;
}

void CVsmControlServices::OnStatusText(const std::string& text, bool busy) {
    // The text is shortened while the capture is built, so the posted call carries at most 255
    // bytes.
    PostToShell(
        [text = ShortText(text), busy](IControlShell& shell) { shell.SetStatusText(text, busy); });
}

int32_t CVsmControlServices::OnConnectionState(int32_t stage) {
    // Both stages mean that the connect dialog has done its work: it is closed and the status text
    // emptied. Any earlier stage only changes the progress text, for example stage 3 to "Locating
    // Session...".
    if (stage == kStageLoggedOn || stage == kStageJoined) {
        PostToShell([](IControlShell& shell) {
            shell.CloseConnectDialog();
            shell.SetStatusText("", false);
        });
        return 0;
    }
    const std::string text = ConnectionStageText(stage);
    if (!text.empty())
        PostToShell([text](IControlShell& shell) { shell.SetLogonProgressText(text); });
    return 0;
}

// Besides showing the failure, this empties the logon user name, so the name of a refused logon is
// not kept as the current one.
int32_t CVsmControlServices::OnLogonFailed(int32_t error) {
    const std::string text = LogonFailedText(error);
    PostToShell([text](IControlShell& shell) { shell.ShowLogonFailed(text); });
    SetLogonUserName(std::string());
    return 0;
}

void CVsmControlServices::SetCriticalOperation(bool critical) {
    std::lock_guard lock(m_mutex);
    m_criticalOperation = critical;
}

// The shell is called directly rather than through a post, because the choice is needed here
// before the preferences can be changed. It must therefore run on the user-interface thread, and
// it returns only after the answer.
void CVsmControlServices::ChooseCacheMirrorConfig(int32_t sessionId, const std::string& first,
                                                  const std::string& second) {
    // The pointer is loaded once and then tested, so the test and the call use the same shell.
    // Without a shell there is no question and no change.
    IControlShell* shell = m_shell.load();
    if (!shell)
        return;
    const std::optional<std::string> chosen =
        shell->ChooseCacheMirrorConfig(sessionId, first, second);
    // A cancelled dialog leaves the preferences untouched.
    if (!chosen)
        return;
    std::shared_ptr<CCacheMirrorPrefs> prefs = GetCacheMirrorPrefs();
    if (!prefs)
        return;
    // The preferences are saved only when the chosen configuration is found and has received the
    // session. Its label joins both names: "Film" and "Mix 2" give "Film : Mix 2".
    if (std::shared_ptr<CCacheMirrorConfig> config = prefs->FindConfig(*chosen)) {
        config->AddSession(sessionId, first + " : " + second);
        prefs->Save();
    }
}

// The result tells the caller whether a question was posted, not what the user answered. A caller
// that gets true has an answer to wait for; one that gets false has none.
bool CVsmControlServices::OnSessionKeyNeeded(const std::string& keyCheckValue) {
    bool creating = false;
    {
        std::lock_guard lock(m_mutex);
        creating = m_creatingSession;
        // An existing session without a check value needs no key. When creating, an empty value is
        // normal, and m_encryptNewSession decides below: set, the question is posted; not set,
        // false is returned.
        if (keyCheckValue.empty() && !creating)
            return false;
        if (creating && !m_encryptNewSession)
            return false;
    }
    PostToShell([creating, value = ShortText(keyCheckValue)](IControlShell& shell) {
        shell.AskSessionKey(creating, value);
    });
    return true;
}

// Called directly like ChooseCacheMirrorConfig, so the caller regains control only when the
// shell's call returns. Without a shell the error is not shown.
void CVsmControlServices::OnCacheMirrorError(int32_t sessionId, int32_t error) {
    if (IControlShell* shell = m_shell.load())
        shell->ShowCacheMirrorError(sessionId, error);
}

void CVsmControlServices::OnCreateProjectFolderFailed(int32_t error) {
    PostToShell([text = CreateProjectFolderFailedText(error)](IControlShell& shell) {
        shell.ShowMessageBox(text, "Create Project Failed", BoxButtons::Ok);
    });
}

void CVsmControlServices::OnFileSystemView(const char* path, const char* name, bool secure) {
    // Both texts are copied into strings for the posted call, which must not rely on the caller's
    // pointers. A null becomes an empty string.
    PostToShell([path = std::string(path ? path : ""), name = std::string(name ? name : ""),
                 secure](IControlShell& shell) { shell.ShowFileSystemView(path, name, secure); });
}

// The four load requests below meet here and differ only in which fields they fill.
// OnSessionLoaded or OnLoadSessionFailed later clears m_hostRequestRunning.
void CVsmControlServices::OpenHostBrowser(const SessionBrowserRequest& request) {
    {
        std::lock_guard lock(m_mutex);
        // One browser at a time: a request while one is open is ignored.
        if (m_browserOpen)
            return;
        // Set under the same lock as the test above, so of two requests arriving together only one
        // opens the browser.
        m_browserOpen = true;
        m_hostRequestRunning = true;
        // The format overrides are stored only as a pair; a request with just one of the values,
        // or neither, does not touch them.
        if (request.sampleRate && request.bitDepth) {
            m_bitDepthOverride = *request.bitDepth;
            m_sampleRateOverride = *request.sampleRate;
        }
    }
    PostToShell([request](IControlShell& shell) { shell.OpenSessionBrowser(request); });
}

void CVsmControlServices::RequestLoadSessionWithFolderAndFormat(int32_t folderId, int32_t itemId,
                                                                int32_t sampleRate,
                                                                int32_t bitDepth,
                                                                const std::string& caption) {
    // The braces fill the request by position, and the sample rate and bit depth are both plain
    // integers: swapping them would compile without complaint.
    OpenHostBrowser({folderId, itemId, caption, sampleRate, bitDepth});
}

void CVsmControlServices::RequestLoadSessionWithFormat(int32_t sampleRate, int32_t bitDepth,
                                                       const std::string& caption) {
    // Folder 0 with no item stands for a request that names no starting folder.
    OpenHostBrowser({0, std::nullopt, caption, sampleRate, bitDepth});
}

void CVsmControlServices::RequestLoadSessionWithFolder(int32_t folderId, int32_t itemId,
                                                       const std::string& caption) {
    OpenHostBrowser({folderId, itemId, caption, std::nullopt, std::nullopt});
}

void CVsmControlServices::RequestLoadSession(const std::string& caption) {
    OpenHostBrowser({0, std::nullopt, caption, std::nullopt, std::nullopt});
}

// The three unnamed numbers are not used. This dialog shares m_browserOpen with the session
// browser and the edit dialog, so a request is ignored while any of them is marked open.
void CVsmControlServices::RequestCreateSession(const std::string& nameText, int32_t, int32_t,
                                               int32_t, const std::string& caption) {
    {
        std::lock_guard lock(m_mutex);
        if (m_browserOpen)
            return;
        m_browserOpen = true;
    }
    PostToShell([nameText, caption](IControlShell& shell) {
        shell.OpenCreateSessionDialog(nameText, caption);
    });
}

// Follows the same rule as RequestCreateSession: test and set m_browserOpen under one lock, then
// post.
void CVsmControlServices::RequestEditPermissions(const std::string& caption) {
    {
        std::lock_guard lock(m_mutex);
        if (m_browserOpen)
            return;
        m_browserOpen = true;
    }
    PostToShell([caption](IControlShell& shell) { shell.OpenEditSessionDialog(caption); });
}

// Ends a load request or a session creation. The state is reset first, then the shell is told in
// one posted call, which keeps its steps in order.
void CVsmControlServices::OnLoadSessionFailed(int32_t error, const std::string& text,
                                              int32_t sessionId) {
    std::string deferredUrl;
    bool showBox = false;
    {
        std::lock_guard lock(m_mutex);
        m_hostRequestRunning = false;
        m_creatingSession = false;
        showBox = !m_sessionRequestsOnly;
        // Copied under the lock, so the posted call uses the address that belonged to this failure
        // even if OnNamedUrl replaces it meanwhile.
        deferredUrl = m_deferredUrl;
    }
    // A cancelled load is not reported, but the test comes after the reset above, so the request
    // still counts as finished.
    if (error == VSM_S_TXN_CANCELLED)
        return;
    PostToShell([this, error, text, sessionId, showBox, deferredUrl](IControlShell& shell) {
        // A deleted session leaves both the recent list and the favorites, even when the box is
        // suppressed.
        if (error == VSM_E_OBJECT_DELETED) {
            shell.RemoveRecentSession(sessionId);
            shell.RemoveFavorite(sessionId, kKindSession);
        }
        if (showBox)
            shell.ShowMessageBox(text, "Session Load Failed", BoxButtons::Ok);
        // The deferred page opens after the box, if one is shown, has been answered.
        if (error == VSM_E_SESSION_DEFERRED)
            OpenUrlChecked(shell, deferredUrl);
    });
}

void CVsmControlServices::OnFileSystemViewFailed(int32_t error, int32_t folderId) {
    // A cancelled view posts nothing at all, so FileSystemViewFailed is not called for it either.
    if (error == VSM_S_TXN_CANCELLED)
        return;
    PostToShell([error, folderId](IControlShell& shell) {
        if (error == VSM_E_OBJECT_DELETED) {
            shell.RemoveFavorite(folderId, kKindProjectFolder);
            shell.ShowMessageBox("The requested project folder does not exist or has been deleted.",
                                 "", BoxButtons::Ok);
        } else {
            shell.ShowMessageBox("The attempt to retrieve a remote file system view has failed.",
                                 "", BoxButtons::Ok);
        }
        // Called after either box, so the shell hears of the failure whichever error it was.
        shell.FileSystemViewFailed();
    });
}

void CVsmControlServices::UseSessionRequests() {
    {
        std::lock_guard lock(m_mutex);
        // With this set, OnLoadSessionFailed shows no box and OnSessionLoaded gives no warning
        // about an empty session.
        m_sessionRequestsOnly = true;
    }
    PostToShell([](IControlShell& shell) { shell.RemoveSessionCommands(); });
}

// A null info is treated as no session: ids become 0 and names empty, which clears the title and
// adds no recent entry.
void CVsmControlServices::OnSessionLoaded(IVsmSessionInfo* info) {
    RecentSessionEntry entry;
    bool warnEmpty = false;
    int32_t sessionId = 0;
    std::string projectName;
    std::string sessionName;
    const int32_t permissionLevel = info ? info->GetPermissionLevel() : 0;
    {
        // The copies are taken before the lock: the session information does
        // its own locking.
        const int32_t newSessionId = info ? info->GetSessionId() : 0;
        const int32_t newProjectId = info ? info->GetProjectId() : 0;
        sessionName = info ? TakeCopy(info->GetSessionNameCopy()) : std::string();
        projectName = info ? TakeCopy(info->GetProjectNameCopy()) : std::string();
        std::lock_guard lock(m_mutex);
        m_hostRequestRunning = false;
        m_sessionId = newSessionId;
        m_projectId = newProjectId;
        m_sessionName = sessionName;
        m_projectName = projectName;
        // Must be worked out before m_creatingSession is cleared on the next line. A new session
        // with id 42 gives the warning; the same session merely loaded later, or an id of 0, does
        // not.
        warnEmpty = !m_sessionRequestsOnly && m_creatingSession && m_sessionId != 0;
        m_creatingSession = false;
        sessionId = m_sessionId;
        entry.projectId = m_projectId;
    }
    entry.kind = kKindSession;
    entry.name = sessionName;
    entry.sessionId = sessionId;
    // Level 1 is recorded as not writable, level 2 and above as writable; without info the level
    // is 0.
    entry.writable = permissionLevel > 1;
    PostToShell([warnEmpty, sessionId, entry, projectName, sessionName](IControlShell& shell) {
        if (warnEmpty)
            shell.ShowMessageBox(
                "You are creating an empty session.  It contains no data but will be visible to "
                "any users \nwith permissions.  The session will not have an associated audio "
                "application until \nyou or another user posts to it.",
                "Warning", BoxButtons::Ok);
        if (sessionId > 0)
            shell.AddRecentSession(entry);
        shell.SetSessionTitle(sessionId, projectName, sessionName);
    });
}

void CVsmControlServices::RequestVesmarPrefs() {
    PostToShell([](IControlShell& shell) { shell.ShowPreferences(); });
}

// Unlike a session that is left, the session ids and names stay as they are while the link is
// rebuilt; only windows, web targets and users are cleared.
int32_t CVsmControlServices::OnReconnecting() {
    CloseSessionWindows();
    std::vector<int32_t> numbers;
    {
        std::lock_guard lock(m_mutex);
        // The numbers are collected before DropAllUsers empties the list, and no user pointer is
        // used outside the lock. The posted call then removes exactly these users from the chat.
        for (CVsmUserInfo* user = GetFirstUser(); user; user = GetNextUser())
            numbers.push_back(user->GetId().ToInt32());
        DropAllUsers();
    }
    PostToShell([numbers](IControlShell& shell) {
        for (int32_t number : numbers)
            shell.RemoveChatUser(number);
    });
    // The task has no known length and stays until ResetProgress or OnReconnectFailed removes it
    // under the same id.
    CProgressHandler::GetInstance()->AddIndeterminateTask(
        PROGRESS_TASK_RECONNECTING, kReconnectingText, kReconnectingPriority, true, nullptr);
    return 0;
}

void CVsmControlServices::ResetProgress() {
    CProgressHandler::GetInstance()->RemoveTask(PROGRESS_TASK_RECONNECTING);
}

int32_t CVsmControlServices::OnReconnectFailed(int32_t delaySeconds) {
    // The running task goes before the reconnect window is posted, so the progress display does
    // not still claim an attempt that has failed.
    CProgressHandler::GetInstance()->RemoveTask(PROGRESS_TASK_RECONNECTING);
    PostToShell([delaySeconds](IControlShell& shell) { shell.ShowReconnect(delaySeconds); });
    return 0;
}

void CVsmControlServices::OnPermissions(CPersistentMemoryBuffer* permissions) {
    {
        std::lock_guard lock(m_mutex);
        // An answer that arrives after the dialog was closed, for example by CloseSessionWindows
        // on a log-off, is dropped.
        if (!m_permissionsDialogOpen)
            return;
    }
    std::vector<uint8_t> bytes;
    // The bytes are copied so that the posted call does not depend on the caller's buffer. A null
    // or empty buffer still reaches the dialog, as an empty list of bytes.
    if (permissions && permissions->GetBuffer()) {
        const auto* begin = static_cast<const uint8_t*>(permissions->GetBuffer());
        bytes.assign(begin, begin + permissions->GetSize());
    }
    PostToShell([bytes](IControlShell& shell) { shell.ShowPermissions(bytes); });
}

void CVsmControlServices::OnGetPermissionsFailed(int32_t error) {
    // Only a refusal for lack of permission gets its own sentence; all other errors share the
    // general one.
    const std::string text = error == VSM_E_PERMISSION
                                 ? "You do not have permission to view the selected permissions"
                                 : "The attempt to retreive permissions has failed.";
    PostToShell([text](IControlShell& shell) {
        shell.ShowMessageBox(text, "List permissions failed", BoxButtons::Ok);
    });
}

void CVsmControlServices::OnSetPermissionsFailed(int32_t /*error*/) {
    PostToShell([](IControlShell& shell) {
        shell.ShowMessageBox("The attempt to set permissions has failed.", "Set Permissions Failed",
                             BoxButtons::Ok);
    });
}

// The flag set here is what lets OnPermissions pass its answer on; it also keeps a second
// permissions dialog from opening.
void CVsmControlServices::EditPermissions(int32_t id, int32_t kind) {
    std::string name;
    {
        std::lock_guard lock(m_mutex);
        if (m_permissionsDialogOpen)
            return;
        m_permissionsDialogOpen = true;
        // A name is known only for the loaded session or its project. For any other id the dialog
        // opens with an empty name.
        if (kind == kKindSession && id == m_sessionId)
            name = m_sessionName;
        else if (kind == kKindProjectFolder && id == m_projectId)
            name = m_projectName;
    }
    PostToShell(
        [id, kind, name](IControlShell& shell) { shell.OpenPermissionsDialog(id, kind, name); });
}

void CVsmControlServices::OnMissingPlugIn(const std::string& plugInName,
                                          const std::string& fileName) {
    // Reuses the server message box with OK and Cancel: OK opens the installers' page through
    // OpenUrlChecked, Cancel just closes the box.
    OnServerMessage("You cannot decompress the file:  " + fileName +
                        " because you do not have the plugin:  " + plugInName +
                        ".  To download the plugin, click OK",
                    kPlugInDownloadUrl, true);
}
