/*
 * Answers the control services' requests for windows with lines of the headless output and, where
 * a dialog would hold something up, with the reply a user closing it would give. Those replies go
 * back through the services: some at once, the browser's and the permissions dialog's through the
 * dispatcher, a reconnect after a timer. The services are looked up anew at each use and may be
 * null by then, in which case the reply is dropped. Requests that only change the look of a window
 * do nothing.
 */
#include "shell/HeadlessShell.h"

#include "control/VsmControlServices.h"
#include "persistence/PrefCipher.h"
#include "platform/dispatch/Dispatcher.h"
#include "platform/window/Window.h"
#include "shell/HeadlessOutput.h"
#include "shell/ReconnectFailure.h"

#include <QTimer>

#include <cstdio>

namespace vsm::shell {
namespace {

// What the session-key dialog gives when the user closes it; it is not kept.
constexpr char kCancelledSessionKey[] = "CANCEL";
constexpr int kMillisecondsPerSecond = 1000;

// Prints the code's bits as eight upper-case digits, so -1 becomes 0xFFFFFFFF; with the prefix and
// the closing zero that takes 11 of the 16 characters.
std::string Hex(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
    return text;
}

// Runs the work on the user-interface thread after what waits there now.
void Later(std::function<void()> work) {
    // The work is passed to post without being moved, so it is still whole for the fallback: with
    // no dispatcher, or one that refuses it, the work runs at once inside the caller.
    platform::Dispatcher* dispatcher = platform::uiDispatcher();
    if (!dispatcher || !dispatcher->post(work))
        work();
}

} // namespace

HeadlessShell::HeadlessShell(HeadlessOutput& output, std::function<CVsmControlServices*()> services)
    : m_output(output), m_services(std::move(services)) {
    // ShowReconnect starts its countdown through this function and not through the Qt timer
    // directly. It captures this, so it must not be used after the shell is gone.
    m_timer = [this](int seconds, std::function<void()> call) {
        StartQtTimer(seconds, std::move(call));
    };
}

HeadlessShell::~HeadlessShell() = default;

void HeadlessShell::StartQtTimer(int seconds, std::function<void()> call) {
    // One timer: a new delay replaces the pending one.
    m_reconnectTimer = std::make_unique<QTimer>();
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_reconnectTimer.get(), &QTimer::timeout, std::move(call));
    // Qt counts in milliseconds: a delay of 5 seconds starts the timer with 5000. The timer fires
    // only while the thread that made it runs an event loop.
    m_reconnectTimer->start(seconds * kMillisecondsPerSecond);
}

void HeadlessShell::SetStatusText(const std::string& text, bool busy) {
    // An empty text clears a window's status bar, which has no counterpart in lines, so it prints
    // nothing. A busy "Loading" prints as "Loading (busy)".
    if (!text.empty())
        m_output.Line("status", busy ? text + " (busy)" : text);
}

void HeadlessShell::SetSessionTitle(int32_t sessionId, const std::string& projectName,
                                    const std::string& sessionName) {
    // Session id 0 stands for no session, and the two names are then ignored.
    m_output.Line("session", sessionId == 0 ? "none" : projectName + ":  " + sessionName);
}

void HeadlessShell::SetMessagesAvailable(bool available) {
    m_output.Line("messages", available ? "waiting" : "none");
}

void HeadlessShell::SetWebTarget(const std::string& name, const std::string& url) {
    if (!url.empty())
        m_output.Line("web target", name + " " + url);
}

void HeadlessShell::SetHelpUrl(const std::string& url) {
    m_output.Line("help", url);
}

void HeadlessShell::ShowAllWindows(ShowCommand) {}

void HeadlessShell::OnMainWindowCommand(int32_t command) {
    // Posted rather than handled here: the headless main window takes the command from the low 16
    // bits of wParam and acts only on ID_CONNECT_DISCONNECT.
    platform::postMessage(platform::mainWindow(), platform::WM_COMMAND,
                          static_cast<platform::WParam>(command), 0);
}

void HeadlessShell::RemoveSessionCommands() {
    m_output.Line("menu", "the host loads sessions itself");
}

void HeadlessShell::ShowPreferences() {
    m_output.Line("preferences", "closed");
}

void HeadlessShell::ShowReconnect(int32_t delaySeconds) {
    m_output.Line("reconnect", ReconnectLine(delaySeconds));
    // The user may log off while the countdown runs, as the dialog's Logoff
    // button would: then the countdown's end reconnects nothing.
    m_timer(delaySeconds, [services = m_services] {
        CVsmControlServices* hub = services();
        if (hub && hub->IsLoggedOn())
            hub->Reconnect();
    });
}

void HeadlessShell::AskSessionKey(bool creatingSession, const std::string&) {
    m_output.Line("session key", std::string(creatingSession ? "new session: " : "") + "answered " +
                                     kCancelledSessionKey);
    // As the dialog's Cancel: the key is only the process's, never sent to the
    // server, which would take it as the session's new key.
    SetUnsavedSessionKey(GetPrefCipher(), kCancelledSessionKey);
    // Released only after the key is set, so that whatever goes on from here finds the answer in
    // place. The key is set even when the services are gone.
    if (CVsmControlServices* hub = m_services())
        hub->ReleaseEventWait();
}

void HeadlessShell::OpenUrl(const std::string& url) {
    m_output.Line("url", url);
}

void HeadlessShell::AddChatText(const std::string& line) {
    m_output.Line("chat", line);
}

void HeadlessShell::AddPrivateChatLine(int32_t userNumber, const std::string& line) {
    m_output.Line("private chat " + std::to_string(userNumber), line);
}

void HeadlessShell::AddChatUser(int32_t userNumber) {
    m_output.Line("user joined", std::to_string(userNumber));
}

void HeadlessShell::RemoveChatUser(int32_t userNumber) {
    m_output.Line("user left", std::to_string(userNumber));
}

void HeadlessShell::EnableChat(bool enabled) {
    m_output.Line("chat", enabled ? "enabled" : "disabled");
}

void HeadlessShell::SetLogonProgressText(const std::string& text) {
    m_output.Line("status", text);
}

void HeadlessShell::ShowLogonFailed(const std::string& text) {
    m_output.Line("logon failed", text);
}

void HeadlessShell::CloseConnectDialog() {
    m_output.Line("logon", "done");
}

BoxAnswer HeadlessShell::ShowMessageBox(const std::string& text, const std::string& caption,
                                        BoxButtons) {
    // The buttons offered are ignored: the answer is BOX_OK even for a box that has no OK button,
    // so a caller that compares with another answer takes its other branch.
    m_output.Line("message", caption.empty() ? text : caption + ": " + text);
    return BOX_OK;
}

// Shared by the browser, create and edit dialogs. The line is printed at once, but the services
// are told through Later, so that normally the call that asked for the dialog has returned before
// ClearBrowser and CancelRequest run.
void HeadlessShell::CloseAsTheUserWould(const std::string& what, const std::string& caption) {
    m_output.Line(what, "closed \"" + caption + "\"");
    Later([services = m_services] {
        if (CVsmControlServices* hub = services()) {
            hub->ClearBrowser();
            hub->CancelRequest();
        }
    });
}

void HeadlessShell::OpenSessionBrowser(const SessionBrowserRequest& request) {
    CloseAsTheUserWould("session browser", request.caption);
}

void HeadlessShell::OpenCreateSessionDialog(const std::string&, const std::string& caption) {
    CloseAsTheUserWould("create session", caption);
}

void HeadlessShell::OpenEditSessionDialog(const std::string& caption) {
    CloseAsTheUserWould("edit session", caption);
}

// No browser is ever open here: CloseAsTheUserWould has already answered the request that would
// have opened one.
void HeadlessShell::CloseBrowser() {}

void HeadlessShell::ShowFileSystemView(const std::string&, const std::string&, bool) {}

void HeadlessShell::FileSystemViewFailed() {}

void HeadlessShell::OpenPermissionsDialog(int32_t, int32_t, const std::string& name) {
    m_output.Line("permissions", "closed \"" + name + "\"");
    // Deferred like the browser's closing, but it clears only the permissions dialog and cancels
    // no request.
    Later([services = m_services] {
        if (CVsmControlServices* hub = services())
            hub->ClearPermissionsDialog();
    });
}

void HeadlessShell::ShowPermissions(const std::vector<uint8_t>&) {}

void HeadlessShell::ClosePermissionsDialog() {}

std::optional<std::string> HeadlessShell::ChooseCacheMirrorConfig(int32_t, const std::string&,
                                                                  const std::string&) {
    // The empty optional tells the caller that no file was chosen, as distinct from a chosen path
    // that is empty.
    m_output.Line("cache mirror", "no configuration chosen");
    return std::nullopt;
}

void HeadlessShell::ShowCacheMirrorError(int32_t, int32_t error) {
    m_output.Line("cache mirror error", Hex(error));
}

// Recent sessions and favourites belong to the session windows.
void HeadlessShell::AddRecentSession(const RecentSessionEntry&) {}
void HeadlessShell::RemoveRecentSession(int32_t) {}
void HeadlessShell::RemoveFavorite(int32_t, int32_t) {}

} // namespace vsm::shell
