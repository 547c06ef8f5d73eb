/*
 * Carries the windows' requests in collaboration mode to the server communication, and answers
 * questions about the session from state kept under m_mutex. The server communication is fetched
 * anew for each request, and most requests are dropped when there is none. Events come back
 * through the stub, which Logon installs as the sink; window work leaves through PostToShell.
 * ShutDown and Logoff put the stub into its closing state, and Logon ends that state. m_mutex is
 * not recursive, so it is released before the stub or the server communication is called.
 */
#include "control/VsmControlServices.h"

#include "channel/LoggedOffBlock.h"
#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "control/ControlRendering.h"
#include "control/ServicesEventsStub.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "foundation/Version.h"
#include "persistence/Status.h"
#include "platform/dispatch/Dispatcher.h"
#include "progress/ProgressHandler.h"
#include "server/ServerCommunication.h"
#include "transactions/FileViewFilter.h"
#include "transport/IServerCommunication.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

std::atomic<CVsmControlServices*> s_controlServices{nullptr};

// The last logon's user name, read by chat lines on server threads.
std::mutex s_logonUserNameMutex;
std::string s_logonUserName;

// Filter preferences with their defaults.
constexpr int32_t kCreatedByDefault = 1;
constexpr int32_t kModifiedDefault = 0;
constexpr int32_t kModifiedDaysDefault = 30;
constexpr int32_t kUserDefault = 1;

// Changes only the bytes A to Z, whatever the locale: "Bob7" becomes "bob7", and the bytes of a
// multi-byte character stay as they are.
std::string ToLowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// A compiler may drop a plain memset on memory that is not read again, hence explicit_bzero. It
// must come before clear(), after which size() is 0 and nothing would be overwritten.
void Wipe(std::string& secret) {
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

bool IsDeliveryMode(AppMode mode) {
    return mode == APP_MODE_SEND_DELIVERY || mode == APP_MODE_RECEIVE_DELIVERY;
}

} // namespace

CVsmControlServices* GetControlServices() {
    return s_controlServices.load();
}

CVsmControlServices::CVsmControlServices() : m_versionText(GetProductVersion()) {
    s_controlServices = this;
    // IChatNames is a private base, so the conversion is possible only inside the class; the stub
    // gets two references to the same object.
    IChatNames& names = *this;
    m_stub = std::make_unique<CVsmServicesEventsStub>(*this, names);
    // The most important progress goes to the status bar.
    CProgressHandler::SetStatusTextSink(
        [this](const std::string& text, bool busy) { OnStatusText(text, busy); });
    ControlRendering::Start();
}

// The instance pointer and m_alive go first, so that GetControlServices returns null and queued
// shell work drops itself. The status sink follows, because its lambda holds a bare this. The stub
// is destroyed last, since the render task and the server's threads call it until they have ended.
CVsmControlServices::~CVsmControlServices() {
    s_controlServices = nullptr;
    m_alive->store(false);
    CProgressHandler::SetStatusTextSink(nullptr);
    // A running render task reports through the stub: it ends first.
    ControlRendering::Stop();
    // The server communication goes first: its threads call the stub, and
    // none of them may wait there for an answer nobody will give now.
    m_stub->BeginClosing();
    DestroyServerCommunication();
    CProgressHandler::DeleteInstance();
    m_stub.reset();
}

void CVsmControlServices::SetShell(IControlShell* shell) {
    m_shell = shell;
}

// Wraps the work so that the hub and the shell are checked when it runs, not when it is posted. If
// the hub has been freed by then, lock() yields null and no member is touched. Without a
// dispatcher, or when post refuses, the work runs on the calling thread before this returns.
void CVsmControlServices::PostToShell(ShellWork work) {
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    auto run = [this, alive, work = std::move(work)] {
        const auto token = alive.lock();
        if (!token || !token->load())
            return;
        if (IControlShell* shell = m_shell.load())
            work(*shell);
    };
    // Posted even from the dispatcher's own thread, so that work keeps the
    // order it was handed over in.
    if (vsm::platform::Dispatcher* dispatcher = vsm::platform::uiDispatcher()) {
        if (dispatcher->post(run))
            return;
    }
    run();
}

std::string CVsmControlServices::GetLogonUserName() {
    std::lock_guard lock(s_logonUserNameMutex);
    return s_logonUserName;
}

void CVsmControlServices::SetLogonUserName(const std::string& name) {
    std::lock_guard lock(s_logonUserNameMutex);
    s_logonUserName = name;
}

// IVsmGluey.

bool CVsmControlServices::ShutDown() {
    // No thread may wait for the user while the log-off goes on, nor after it:
    // the user-interface loop that would answer ends.
    m_stub->BeginClosing();
    ControlRendering::CancelAllTasks();
    IServerCommunication* facade = GetServerCommunication();
    if (facade)
        facade->CancelAllTxns(false);
    // The logged-off block has to go out before Logoff, while the logon still stands.
    if (IsLoggedOn())
        CLoggedOffBlock(std::string()).Send();
    if (facade)
        facade->Logoff();
    return true;
}

// The result is 0 even on failure, which is reported through events instead: OnLogonFailed when
// there is no server communication, FireOnLogonFailed for a nonzero result. The sink, the end of
// the closing state and the glue come before the facade's Logon, so that an event raised during
// that call finds its receiver.
int32_t CVsmControlServices::Logon(const std::string& user, const std::string& password) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmControlServices::Logon");
    IServerCommunication* facade = GetServerCommunication();
    if (!facade) {
        // Nobody else could report it.
        OnLogonFailed(VSM_E_UNKNOWN);
        return 0;
    }
    facade->SetEventsSink(m_stub.get());
    m_stub->EndClosing();
    ControlRendering::AttachGlue(m_stub.get());
    CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
    const std::string lowerUser = ToLowerAscii(user);
    std::string lowerPassword = ToLowerAscii(password);
    const std::string versions = "VQS" + m_versionText;
    VSM_LOG(LOG_LEVEL_INFO, "Versions at Logon: " << versions << ".");
    // Remembered before the facade runs, so that a failure it reports at once
    // empties it again.
    SetLogonUserName(lowerUser);
    const int32_t result =
        facade->Logon(lowerUser.c_str(), lowerPassword.c_str(), versions.c_str());
    // The copy has to last until Logon returns, because the facade was given a raw pointer into
    // it. The caller's own string is left as it was.
    Wipe(lowerPassword);
    if (result != 0)
        facade->FireOnLogonFailed(result);
    return 0;
}

// Does nothing in the delivery modes. Without a logon the session's fields and the title are still
// cleared, but OnLoggedOff is not raised.
void CVsmControlServices::Logoff(bool /*flag*/) {
    if (IsDeliveryMode(CStatus::GetStatus()->GetMode()))
        return;
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmControlServices::Logoff");
    VSM_LOG(LOG_LEVEL_INFO, "Logging off");
    SetLogonUserName(std::string());
    // A thread waiting for the user must not hold up the log-off, nor may a
    // join still running ask after it.
    m_stub->BeginClosing();
    ControlRendering::CancelAllTasks();
    bool wasLoggedOn = false;
    if (IServerCommunication* facade = GetServerCommunication()) {
        wasLoggedOn = facade->IsLoggedOn();
        facade->Logoff();
    }
    std::string reason;
    {
        std::lock_guard lock(m_mutex);
        // Taken and emptied in one step, so that a reason serves one log-off and is not repeated
        // at the next, which the user may have asked for.
        reason = std::exchange(m_unaskedLogoffReason, std::string());
    }
    if (wasLoggedOn)
        m_stub->OnLoggedOff(reason.c_str());
    {
        std::lock_guard lock(m_mutex);
        m_sessionId = 0;
        m_projectId = 0;
        m_sessionName.clear();
        m_projectName.clear();
    }
    PostToShell([](IControlShell& shell) { shell.SetSessionTitle(0, "", ""); });
}

// Sends a load-session block to the server, unless m_sessionRequestsOnly is set and no host
// request is running; then the id goes to the stub instead. With both flags set, the session is
// loaded. The result is nonzero only when memory for the block ran out; without a server
// communication it is 0 too.
int32_t CVsmControlServices::GoToSession(uint32_t sessionId) {
    bool load = true;
    {
        std::lock_guard lock(m_mutex);
        m_bitDepthOverride = 0;
        m_sampleRateOverride = 0;
        if (m_sessionRequestsOnly && !m_hostRequestRunning)
            load = false;
    }
    ControlRendering::CancelAllTasks();
    int32_t result = 0;
    if (IServerCommunication* facade = GetServerCommunication()) {
        if (facade->IsReceivingSessionUpdates())
            facade->CancelAllTxns(false);
        if (load) {
            CVsmMsg* block = nullptr;
            try {
                block = WriteLoadSession(static_cast<int32_t>(sessionId)).Release();
            } catch (const std::bad_alloc&) {
                result = VSM_E_OUT_OF_MEMORY;
            }
            if (block)
                facade->LoadSession(block);
        } else {
            m_stub->OnLoadSessionRequest(static_cast<int32_t>(sessionId));
        }
    }
    // Ends the host request whichever way was taken, so that the next call depends on
    // m_sessionRequestsOnly alone.
    std::lock_guard lock(m_mutex);
    m_hostRequestRunning = false;
    return result;
}

// Calls the shell directly and not through PostToShell, because the caller needs the box's answer
// as the result. It therefore belongs on the user-interface thread.
int32_t CVsmControlServices::ShowMessage(const std::string& text, const std::string& caption) {
    IControlShell* shell = m_shell.load();
    return shell ? shell->ShowMessageBox(text, caption, BoxButtons::Ok) : BOX_NOT_SHOWN;
}

bool CVsmControlServices::IsLoggedOn() {
    IServerCommunication* facade = GetServerCommunication();
    return facade && facade->IsLoggedOn();
}

void CVsmControlServices::Reconnect() {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->Reconnect();
}

// IVsmControlServices.

void CVsmControlServices::SendChat(const std::string& text) {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->SendPublicChat(text.c_str());
}

void CVsmControlServices::SendPrivateChat(int32_t userNumber, const std::string& text) {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->SendPrivateChat(userNumber, text.c_str());
}

std::string CVsmControlServices::LookupString(const std::string& key) {
    std::lock_guard lock(m_mutex);
    const auto found = m_strings.find(key);
    return found == m_strings.end() ? std::string() : found->second;
}

void CVsmControlServices::RequestUrl(uint32_t nodeId, int32_t urlType) {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->RequestUrl(static_cast<int32_t>(nodeId), urlType);
}

std::string CVsmControlServices::GetUserName() {
    std::lock_guard lock(m_mutex);
    return m_userName;
}

std::string CVsmControlServices::GetHostVersionText() {
    IServerCommunication* facade = GetServerCommunication();
    if (!facade)
        return std::string();
    std::string text = facade->GetProductVersion();
    std::erase(text, '\n');
    return text;
}

bool CVsmControlServices::IsCriticalOperation() {
    std::lock_guard lock(m_mutex);
    return m_criticalOperation;
}

void CVsmControlServices::CreateProjectFolder(const std::string& name, int32_t parentFolder,
                                              int32_t flag) {
    CFileViewFilter filter;
    FillFileViewFilter(filter);
    if (IServerCommunication* facade = GetServerCommunication())
        facade->CreateProjectFolder(name.c_str(), parentFolder, flag, filter);
}

void CVsmControlServices::RequestFolderView(int32_t folderId) {
    CFileViewFilter filter;
    FillFileViewFilter(filter);
    if (IServerCommunication* facade = GetServerCommunication())
        facade->GetFileSystemView(folderId, filter);
}

void CVsmControlServices::CreateSession(const std::string& name, int32_t parentFolder,
                                        int32_t sampleRate, int32_t bitDepth) {
    {
        // m_creatingSession is set before the request goes out, so that an event arriving while
        // the request runs already finds it. With the overrides at 0, later folder views use the
        // stored format preferences again.
        std::lock_guard lock(m_mutex);
        m_bitDepthOverride = 0;
        m_sampleRateOverride = 0;
        m_creatingSession = true;
    }
    ControlRendering::CancelAllTasks();
    if (IServerCommunication* facade = GetServerCommunication()) {
        if (facade->IsReceivingSessionUpdates())
            facade->CancelAllTxns(false);
        facade->CreateSession(name.c_str(), parentFolder, sampleRate, bitDepth);
    }
}

// The lock is taken twice because the stub is called in between. A running host request still
// counts as running during OnCancelRequest and ends only afterwards.
void CVsmControlServices::CancelRequest() {
    {
        std::lock_guard lock(m_mutex);
        m_bitDepthOverride = 0;
        m_sampleRateOverride = 0;
    }
    m_stub->OnCancelRequest();
    std::lock_guard lock(m_mutex);
    m_hostRequestRunning = false;
}

void CVsmControlServices::GetPermissions(int32_t id, int32_t kind) {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->GetPermissions(id, kind);
}

void CVsmControlServices::SetPermissions(int32_t id, int32_t kind,
                                         CPersistentMemoryBuffer* permissions) {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->SetPermissions(id, kind, permissions);
}

void CVsmControlServices::ReleaseEventWait() {
    m_stub->ReleaseWait();
}

void CVsmControlServices::SetSessionKey(const char* key) {
    if (IServerCommunication* facade = GetServerCommunication())
        facade->SetEncryptionKey(key ? key : "");
}

// The rendering services do not exist in this application yet: there are no
// plug-ins to list, choose or configure.
void CVsmControlServices::SelectRenderParameters(const CVesmarId& plugInId, int32_t renderClass) {
    ControlRendering::SelectRenderParameters(CId(plugInId), renderClass);
}

std::vector<CPlugInDesc> CVsmControlServices::EnumeratePlugIns(int32_t renderClass) {
    std::vector<CPlugInDesc> plugIns;
    ControlRendering::EnumeratePlugIns(&plugIns, renderClass);
    return plugIns;
}

// Turns the 0 that means success into true. On failure *plugInId keeps its value; a null plugInId
// is allowed and merely asks whether there is a default.
bool CVsmControlServices::GetDefaultPlugIn(int32_t renderClass, CVesmarId* plugInId) {
    CId id(0, 0, 0, 0);
    if (ControlRendering::GetDefaultPlugIn(renderClass, &id) != 0)
        return false;
    if (plugInId)
        *plugInId = id;
    return true;
}

void CVsmControlServices::SetDefaultPlugIn(const CVesmarId& plugInId, int32_t renderClass) {
    ControlRendering::SetDefaultPlugIn(CId(plugInId), renderClass);
}

std::string CVsmControlServices::GetVersionText() {
    return m_versionText;
}

int32_t CVsmControlServices::GetUserId() {
    return CStatus::GetStatus()->GetUserId();
}

// The name comes from the status object; userId does not choose it. The number becomes the last of
// the four id parts as an unsigned value, so -1 is stored as 4294967295.
CVsmUserInfo CVsmControlServices::GetLocalUserInfo(int32_t userId) {
    const std::string name = CStatus::GetStatus()->GetUserName();
    return CVsmUserInfo(CVesmarId(0, 0, 0, static_cast<uint32_t>(userId)), name.c_str());
}

// The lock is released before posting, because without a dispatcher the shell work runs at once
// and could call back into the hub.
void CVsmControlServices::ResetStatusText(int32_t value) {
    {
        std::lock_guard lock(m_mutex);
        m_statusValue = value;
    }
    PostToShell([](IControlShell& shell) { shell.SetStatusText("", false); });
}

// The hub's own operations.

void CVsmControlServices::FillFileViewFilter(CFileViewFilter& filter) {
    CPreferences* prefs = GetPreferences();
    auto read = [prefs](const char* key, int32_t defaultValue) {
        return prefs ? prefs->GetLong(kFilteringSection, key, defaultValue) : defaultValue;
    };
    int32_t bitDepthOverride = 0;
    int32_t sampleRateOverride = 0;
    {
        std::lock_guard lock(m_mutex);
        bitDepthOverride = m_bitDepthOverride;
        sampleRateOverride = m_sampleRateOverride;
    }
    filter.application = read("Created By", kCreatedByDefault) != 0 ? 1 : 0;
    // The day count matters only when "Modified" is nonzero: 1 with no stored count gives 30,
    // while 0 gives 0 whatever the count.
    filter.modifiedWithin =
        read("Modified", kModifiedDefault) != 0 ? read("Modified Days", kModifiedDaysDefault) : 0;
    filter.userChoice = read("User", kUserDefault) != 0 ? 1 : 0;
    // An override of 0 means none: 24 wins over a stored 16, while 0 lets the 16 through.
    filter.bitDepth = bitDepthOverride != 0 ? bitDepthOverride : read("Bit Depth", 0);
    filter.sampleRate = sampleRateOverride != 0 ? sampleRateOverride : read("Sample Rate", 0);
}

// Test and set share one lock, so of two callers at the same moment just one gets true.
// ClearBrowser has to follow when that browser goes, or later calls keep returning false.
bool CVsmControlServices::RegisterBrowser() {
    std::lock_guard lock(m_mutex);
    if (m_browserOpen)
        return false;
    m_browserOpen = true;
    return true;
}

void CVsmControlServices::ClearBrowser() {
    std::lock_guard lock(m_mutex);
    m_browserOpen = false;
}

void CVsmControlServices::RegisterPermissionsDialog() {
    std::lock_guard lock(m_mutex);
    m_permissionsDialogOpen = true;
}

void CVsmControlServices::ClearPermissionsDialog() {
    std::lock_guard lock(m_mutex);
    m_permissionsDialogOpen = false;
}

void CVsmControlServices::ShowAllWindows(ShowCommand command) {
    PostToShell([command](IControlShell& shell) { shell.ShowAllWindows(command); });
}

void CVsmControlServices::SetEncryptNewSession(bool encrypt) {
    std::lock_guard lock(m_mutex);
    m_encryptNewSession = encrypt;
}

// The name is copied under the lock, because the list entry may go away once the lock is released.
std::optional<std::string> CVsmControlServices::FindUserName(int32_t userNumber) {
    std::lock_guard lock(m_mutex);
    if (CVsmUserInfo* user = GetUser(userNumber))
        return user->GetName();
    return std::nullopt;
}

// GetNextUser takes no argument, so the list itself keeps the place. The lock is held for the
// whole walk so that no other walk or change under it can disturb that place.
std::vector<std::pair<int32_t, std::string>> CVsmControlServices::GetSessionUsers() {
    std::vector<std::pair<int32_t, std::string>> users;
    std::lock_guard lock(m_mutex);
    for (CVsmUserInfo* user = GetFirstUser(); user; user = GetNextUser())
        users.emplace_back(user->GetId().ToInt32(), user->GetName());
    return users;
}

int32_t CVsmControlServices::GetSessionId() {
    std::lock_guard lock(m_mutex);
    return m_sessionId;
}

int32_t CVsmControlServices::GetProjectId() {
    std::lock_guard lock(m_mutex);
    return m_projectId;
}

bool CVsmControlServices::IsTransferRunning() {
    std::lock_guard lock(m_mutex);
    return m_transferRunning;
}

int32_t CVsmControlServices::GetLocalUserNumber() {
    return CStatus::GetStatus()->GetUserId();
}

std::string CVsmControlServices::GetLocalUserName() {
    return GetLogonUserName();
}

std::optional<std::string> CVsmControlServices::GetSessionUserName(int32_t userNumber) {
    return FindUserName(userNumber);
}

bool CVsmControlServices::IsPaused() {
    std::lock_guard lock(m_mutex);
    return m_paused;
}
