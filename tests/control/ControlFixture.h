/*
 * Runs the control services in a test and turns their effects into lines of text and message codes
 * that the test can compare. Requests to the server side are written to one log, what the user
 * would see to another, and messages to the services library are kept by the peer window. A test
 * sets the public fields of the fakes to choose their answers, acts on the services, then pumps
 * and reads the logs. The fakes are installed in process-wide places, so setup and teardown must
 * stay in step.
 */
#pragma once

// The control services with their events stub between fakes: a server
// communication that records what it is asked, and a recording shell
// that answers as the headless application does (boxes OK, the key question
// "CANCEL", browsers closed by the user). Window work runs when the test
// pumps the plain dispatcher; the messenger's peer window records what the
// services library would get.
#include "channel/IMessenger.h"
#include "channel/VsmMsg.h"
#include "control/IControlShell.h"
#include "control/VsmControlServices.h"
#include "foundation/VsmSessionInfo.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "platform/dispatch/PlainDispatcher.h"
#include "progress/ProgressHandler.h"
#include "tests/support/Eventually.h"
#include "tests/support/RecordingPeerWindow.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/transactions/RecordingEvents.h"
#include "transactions/FileViewFilter.h"
#include "transport/IServerCommunication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vsm::test {

// Calls that ask the server side to do something add a line to the log. The plain questions, such
// as IsLoggedOn and GetProductVersion, answer without one, so the services may ask them any number
// of times without changing the expected lines.
class FakeFacade : public IServerCommunication {
public:
    // The log is kept by reference and must outlive the facade.
    explicit FakeFacade(CallLog& log) : m_log(log) {}

    bool loggedOn = false;
    bool receivingSessionUpdates = false;
    // What Logon returns. Logon leaves loggedOn alone, so a test that wants a completed logon sets
    // that field itself.
    int32_t logonResult = 0;
    std::string productVersion;
    // Runs inside Logoff, as the facade's threads would go on meanwhile.
    std::function<void()> whileLoggingOff;

    int32_t Logoff() override {
        m_log.Add("facade Logoff");
        // The state changes before the callback runs, so code called from there already finds the
        // facade logged off.
        loggedOn = false;
        if (whileLoggingOff)
            whileLoggingOff();
        return 0;
    }
    int32_t SendPublicChat(const char* text) override {
        m_log.Add(Line("facade SendPublicChat", text));
        return 0;
    }
    int32_t Logon(const char* user, const char* password, const char* versions) override {
        m_log.Add(Line("facade Logon", user, password, versions));
        return logonResult;
    }
    bool IsLoggedOn() override { return loggedOn; }
    int32_t LoadSession(CVsmMsg* block) override {
        int32_t number = 0;
        // Reads the four bytes at offset 16 of the block; memcpy does so whatever their alignment.
        // The facade takes the block over, so the line is written from its fields first and the
        // block freed after.
        std::memcpy(&number, reinterpret_cast<const uint8_t*>(block) + 16, 4);
        m_log.Add(Line("facade LoadSession", block->code, block->size, number));
        CVsmMsg::Free(block);
        return 0;
    }
    int32_t SetEventsSink(IVqsControlServicesEvents* events) override {
        // The sink is kept but not owned. It is atomic, so a test may fire events through it from
        // another thread while it is being set or cleared.
        m_log.Add("facade SetEventsSink");
        sink = events;
        return 0;
    }
    void ResetSessionCreation() override { m_log.Add("facade ResetSessionCreation"); }
    int32_t CancelAllTxns(bool disconnect) override {
        m_log.Add(Line("facade CancelAllTxns", disconnect));
        return 0;
    }
    bool CreateSession(const char* name, int32_t parent, int32_t rate, int32_t depth) override {
        m_log.Add(Line("facade CreateSession", name, parent, rate, depth));
        return true;
    }
    bool CreateProjectFolder(const char* name, int32_t parent, int32_t flag,
                             const CFileViewFilter& filter) override {
        // The filter does not appear in the line; a test reads it from lastFilter, which
        // GetFileSystemView overwrites as well.
        lastFilter = filter;
        m_log.Add(Line("facade CreateProjectFolder", name, parent, flag));
        return true;
    }
    bool GetFileSystemView(int32_t folderId, const CFileViewFilter& filter) override {
        lastFilter = filter;
        m_log.Add(Line("facade GetFileSystemView", folderId));
        return true;
    }
    int32_t SetEncryptionKey(const std::string& key) override {
        m_log.Add(Line("facade SetEncryptionKey", key));
        return 0;
    }
    std::string GetProductVersion() override { return productVersion; }
    bool IsReceivingSessionUpdates() override { return receivingSessionUpdates; }
    bool IsLoggingOff() override { return false; }
    void FireOnLogonFailed(int32_t error) override {
        char code[16];
        // Error codes are logged as eight hex digits, so -1 reads FFFFFFFF. With the closing zero
        // that takes 9 of the 16 characters.
        std::snprintf(code, sizeof(code), "%08X", static_cast<uint32_t>(error));
        m_log.Add(Line("facade FireOnLogonFailed", code));
    }
    int32_t Reconnect() override {
        m_log.Add("facade Reconnect");
        return 0;
    }

    CFileViewFilter lastFilter;
    std::atomic<IVqsControlServicesEvents*> sink{nullptr};

private:
    CallLog& m_log;
};

// One line per thing a window would show, in the order shown.
class RecordingShell : public IControlShell {
public:
    // Separate from the facade's log, so the order between a shell line and a facade line is not
    // recorded.
    CallLog log;
    // Returned for each message box, whichever buttons it offers.
    BoxAnswer boxAnswer = BOX_OK;
    // Whether the key question is answered as the headless application does.
    bool answerKey = true;
    // The reconnect offer's timer: its delay until the test fires it.
    std::optional<int32_t> reconnectTimer;
    // The cache-mirror configuration the user chooses; none as headless.
    std::optional<std::string> mirrorChoice;

    void SetStatusText(const std::string& text, bool busy) override {
        // The brackets keep an empty text visible in the line, as []. Other methods here do the
        // same for values that may be empty.
        log.Add(Line("status", busy, '[' + text + ']'));
    }
    void SetSessionTitle(int32_t id, const std::string& project,
                         const std::string& session) override {
        log.Add(Line("title", id, project, session));
    }
    void SetMessagesAvailable(bool available) override { log.Add(Line("messages", available)); }
    void SetWebTarget(const std::string& name, const std::string& url) override {
        log.Add(Line("target", name, '[' + url + ']'));
    }
    void SetHelpUrl(const std::string& url) override { log.Add(Line("help", url)); }
    void ShowAllWindows(ShowCommand command) override { log.Add(Line("show", command)); }
    // As the headless main window: the Connect/Disconnect command logs off.
    void OnMainWindowCommand(int32_t command) override {
        // The line is written before the logoff, so whatever the logoff shows comes after it. The
        // call goes straight into the current services, which must exist by then.
        log.Add(Line("command", command));
        if (command == ID_CONNECT_DISCONNECT)
            GetControlServices()->Logoff(false);
    }
    void RemoveSessionCommands() override { log.Add("remove session commands"); }
    void ShowPreferences() override { log.Add("preferences"); }
    void ShowReconnect(int32_t delay) override {
        // No real timer is started. The test reads the delay from reconnectTimer and decides
        // itself when the time is up.
        log.Add(Line("reconnect in", delay));
        reconnectTimer = delay;
    }
    // As the headless main window: an unsaved "CANCEL" key, then the wait ends.
    void AskSessionKey(bool creating, const std::string& value) override {
        log.Add(Line("ask key", creating, '[' + value + ']'));
        if (!answerKey)
            return;
        // The key is stored before the wait is released, because the waiting code goes on from
        // there and must find the answer. With answerKey false neither happens, and the test has
        // to end the wait itself.
        SetUnsavedSessionKey(GetPrefCipher(), "CANCEL");
        GetControlServices()->ReleaseEventWait();
    }
    void OpenUrl(const std::string& url) override { log.Add(Line("url", url)); }
    void AddChatText(const std::string& line) override { log.Add(Line("chat", line)); }
    void AddPrivateChatLine(int32_t user, const std::string& line) override {
        log.Add(Line("private", user, line));
    }
    void AddChatUser(int32_t user) override { log.Add(Line("chat user +", user)); }
    void RemoveChatUser(int32_t user) override { log.Add(Line("chat user -", user)); }
    void EnableChat(bool enabled) override { log.Add(Line("chat enabled", enabled)); }
    void SetLogonProgressText(const std::string& text) override { log.Add(Line("progress", text)); }
    void ShowLogonFailed(const std::string& text) override { log.Add(Line("logon failed", text)); }
    void CloseConnectDialog() override { log.Add("close connect"); }
    BoxAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                             BoxButtons buttons) override {
        log.Add(Line("box", '[' + caption + ']',
                     buttons == BoxButtons::OkCancel ? "okcancel" : "ok", text));
        return boxAnswer;
    }
    // As the headless shell: the user closes every browser at once.
    void OpenSessionBrowser(const SessionBrowserRequest& request) override {
        // Optional values that are absent are logged as -1, which keeps the number of fields in
        // the line constant.
        log.Add(Line("browser", request.folderId, request.itemId.value_or(-1), request.caption,
                     request.sampleRate.value_or(-1), request.bitDepth.value_or(-1)));
    }
    void OpenCreateSessionDialog(const std::string& name, const std::string& caption) override {
        log.Add(Line("create dialog", name, caption));
    }
    void OpenEditSessionDialog(const std::string& caption) override {
        log.Add(Line("edit dialog", caption));
    }
    void CloseBrowser() override { log.Add("close browser"); }
    void ShowFileSystemView(const std::string& path, const std::string& name,
                            bool secure) override {
        log.Add(Line("view", path, name, secure));
    }
    void FileSystemViewFailed() override { log.Add("view failed"); }
    void OpenPermissionsDialog(int32_t id, int32_t kind, const std::string& name) override {
        log.Add(Line("permissions dialog", id, kind, '[' + name + ']'));
    }
    void ShowPermissions(const std::vector<uint8_t>& bytes) override {
        // Just the number of bytes is logged, so a test sees that permissions arrived and how long
        // they were, not what they hold.
        log.Add(Line("permissions", bytes.size()));
    }
    void ClosePermissionsDialog() override { log.Add("close permissions"); }
    std::optional<std::string> ChooseCacheMirrorConfig(int32_t session, const std::string& first,
                                                       const std::string& second) override {
        log.Add(Line("choose mirror", session, first, second));
        return mirrorChoice;
    }
    void ShowCacheMirrorError(int32_t session, int32_t error) override {
        log.Add(Line("mirror error", session, error));
    }
    void AddRecentSession(const RecentSessionEntry& entry) override {
        log.Add(Line("recent +", entry.kind, entry.name, entry.sessionId, entry.projectId,
                     entry.writable));
    }
    void RemoveRecentSession(int32_t session) override { log.Add(Line("recent -", session)); }
    void RemoveFavorite(int32_t id, int32_t kind) override {
        log.Add(Line("favorite -", id, kind));
    }
};

class ControlFixture : public ::testing::Test {
protected:
    // The dispatcher, mode, facade and messenger peer are in place before the services are made,
    // so that these find them from their constructor on.
    void SetUp() override {
        platform::setUiDispatcher(&dispatcher);
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        SetServerCommunication(&facade);
        IMessenger::CreateMessenger()->SetRemoteWnd(peer.handle());
        StartServices();
    }
    void TearDown() override {
        // The services go first, while the facade, messenger and dispatcher they may still use are
        // installed. The status object is shared by the whole process, so the user name and id are
        // cleared for the next test.
        services.reset();
        SetServerCommunication(nullptr);
        IMessenger::Delete();
        platform::setUiDispatcher(nullptr);
        CStatus::GetStatus()->SetUserName("");
        CStatus::GetStatus()->SetUserId(0);
    }

    // A fresh hub in place of the test's, showing through the recording shell.
    void StartServices() {
        // Destroys the old hub before the new one is built. The assignment below would by itself
        // construct the new hub first, and for a moment two would exist.
        services = nullptr;
        services = std::make_unique<CVsmControlServices>();
        services->SetShell(&shell);
    }
    // Runs the window work handed over so far.
    void Pump() { dispatcher.waitPumping({}, 0); }
    // Pumps first, so that lines from window work already handed over are included.
    std::vector<std::string> Shown() {
        Pump();
        return shell.log.Lines();
    }
    // Pumps until the condition holds or the time is up.
    template <typename Condition> bool PumpUntil(Condition condition, int milliseconds = 4000) {
        // For results that depend on other threads: the condition is tested again after each pump
        // of up to 10 ms. The result is false if the time runs out.
        return Eventually(condition, milliseconds, [this] { dispatcher.waitPumping({}, 10); });
    }
    // The codes the services library got.
    std::vector<int32_t> LibraryCodes() {
        Pump();
        return peer.codes();
    }

    // The order of these members matters: the facade refers to the log declared above it, and the
    // services, declared last, would be destroyed before the fakes they use.
    CallLog calls;
    FakeFacade facade{calls};
    RecordingShell shell;
    platform::PlainDispatcher dispatcher;
    RecordingPeerWindow peer;
    std::unique_ptr<CVsmControlServices> services;
};

} // namespace vsm::test
