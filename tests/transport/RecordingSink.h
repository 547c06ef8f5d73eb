/*
 * Turns the callbacks of the control services into lines of text that a test can wait for, count
 * and compare. A callback formats its arguments with Line, adds the result to the log and then,
 * where a hook exists for it, runs that hook on the calling thread. A line can therefore be seen
 * while its hook is still running. Message blocks handed over are freed here, while buffers are
 * only read.
 */
#pragma once

// An events sink that records every call as one line of one log ("OnChat 0
// Welcome"), from any thread. Questions answer what the test set; the session
// key question also runs what the test hands it, as the key dialog would.
#include "channel/VsmMsg.h"
#include "foundation/Memory.h"
#include "foundation/VsmUserInfo.h"
#include "tests/transactions/RecordingEvents.h"
#include "tests/transactions/RecordingServer.h"
#include "transport/IVqsControlServicesEvents.h"

#include <atomic>
#include <functional>
#include <string>

namespace vsm::test {

// Callbacks that return a number answer 0. The only answer a test can choose is the one to the
// session key question.
class RecordingSink final : public IVqsControlServicesEvents {
public:
    // Lines begin with the callback's name, so tests can search by prefix: "OnMedia" finds a
    // finished download as well as a failed one.
    CallLog log;
    // Atomic because the test may set it while the question is being answered on another thread.
    // It starts as false, which refuses the key.
    std::atomic<bool> keyAnswer{false};
    // Runs while the key question is open, as the user's dialog would.
    std::function<void()> whileAskingKey;
    // Runs while the cache-mirror question is open.
    std::function<void()> whileChoosingMirror;
    // Runs while the cache-mirror error dialog is open.
    std::function<void()> whileShowingMirrorError;
    // Runs while the reconnect window announces an attempt.
    std::function<void()> whileReconnecting;
    // Runs after each rendering report, as a library answering it at once
    // on the reporting thread would.
    std::function<void(const std::string& report)> afterMediaReport;
    // Runs while a server message's box is open.
    std::function<void()> whileShowingServerMessage;

    void OnChat(int32_t userId, const char* text) override {
        log.Add(Line("OnChat", userId, text));
    }
    void OnPrivateChat(int32_t from, int32_t to, const char* text) override {
        log.Add(Line("OnPrivateChat", from, to, text));
    }
    void OnMessagesAvailable(int32_t count) override {
        log.Add(Line("OnMessagesAvailable", count));
    }
    // Error codes are logged in hexadecimal through Hex, while ids, counts and delays stay
    // decimal.
    int32_t OnConnectionLost(int32_t error) override {
        log.Add(Line("OnConnectionLost", Hex(error)));
        return 0;
    }
    int32_t OnServerMessage(const char* text, const char* url, bool okCancel) override {
        log.Add(Line("OnServerMessage", text, url, okCancel));
        // The line is already in the log, so a test can wait for it and know that the box is open.
        // The caller is held until the hook returns.
        if (whileShowingServerMessage)
            whileShowingServerMessage();
        return 0;
    }
    void OnStatusText(const char* text, bool busy) override {
        log.Add(Line("OnStatusText", text, busy));
    }
    void OnUrlReceived(const char* url) override { log.Add(Line("OnUrlReceived", url)); }
    void OnNamedUrl(const char* name, const char* url) override {
        log.Add(Line("OnNamedUrl", name, url));
    }
    void OnUserJoined(const CVsmUserInfo& user) override {
        // The copy belongs to this method. It may be released only after Line has built its text
        // from it.
        char* name = user.GetNameCopy();
        log.Add(Line("OnUserJoined", user.GetId().ToInt32(), name));
        VsmDeallocate(name);
    }
    void OnUserLeft(int32_t userNumber) override { log.Add(Line("OnUserLeft", userNumber)); }
    void OnPostStart() override { log.Add("OnPostStart"); }
    void OnDownloadStart(bool whole) override { log.Add(Line("OnDownloadStart", whole)); }
    void OnDownloadEnd(bool whole) override { log.Add(Line("OnDownloadEnd", whole)); }
    void OnPaused() override { log.Add("OnPaused"); }
    void OnResumed() override { log.Add("OnResumed"); }
    int32_t OnConnectionState(int32_t stage) override {
        log.Add(Line("OnConnectionState", stage));
        return 0;
    }
    int32_t OnLogonFailed(int32_t error) override {
        log.Add(Line("OnLogonFailed", Hex(error)));
        return 0;
    }
    void OnLoggedOff(const char* reason) override { log.Add(Line("OnLoggedOff", reason)); }
    void OnLoggedOn(const char* userName, int32_t userId, bool kova) override {
        log.Add(Line("OnLoggedOn", userName, userId, kova));
    }
    // The text is logged even when empty, so a plain success reads "OnPostComplete 0x0 " with a
    // space at the end, and an exact comparison must include it. The snapshot is neither recorded
    // nor freed here.
    void OnPostComplete(int32_t result, const std::string& text, CPostSnapshot*) override {
        log.Add(Line("OnPostComplete", Hex(result), text));
    }
    void OnSessionLeft() override { log.Add("OnSessionLeft"); }
    // A prefix search for this name also finds OnSessionCreatedOrDeleted, which is a separate
    // event.
    void OnSessionCreated() override { log.Add("OnSessionCreated"); }
    void OnSessionDeleted() override { log.Add("OnSessionDeleted"); }
    int32_t OnCriticalOperation(CVsmMsg* block) override {
        return Consume("OnCriticalOperation", block);
    }
    void OnDataDownloaded(const char* path, bool whole) override {
        log.Add(Line("OnDataDownloaded", path, whole));
    }
    void OnDownloadFailed(int32_t error) override { log.Add(Line("OnDownloadFailed", Hex(error))); }
    void OnCacheMirrorConfigNeeded(int32_t session, const std::string& project,
                                   const std::string& name) override {
        log.Add(Line("OnCacheMirrorConfigNeeded", session, project, name));
        // Runs on the thread that asked, so a hook that waits keeps the question open, as a dialog
        // would.
        if (whileChoosingMirror)
            whileChoosingMirror();
    }
    bool OnSessionKeyNeeded(const std::string& check) override {
        // The check value is a secret: only whether there was one is kept.
        log.Add(Line("OnSessionKeyNeeded", check.empty() ? "none" : "given"));
        // Runs before the answer is read, so the hook itself may set keyAnswer and have it count
        // for this very question.
        if (whileAskingKey)
            whileAskingKey();
        return keyAnswer.load();
    }
    void OnCacheMirrorError(int32_t error, int32_t session) override {
        log.Add(Line("OnCacheMirrorError", Hex(error), session));
        if (whileShowingMirrorError)
            whileShowingMirrorError();
    }
    void OnCreateProjectFolderFailed(int32_t error) override {
        log.Add(Line("OnCreateProjectFolderFailed", Hex(error)));
    }
    // The first argument is left out of the line, so a test cannot check it through the log.
    void OnFileSystemView(const char*, const char* name, bool secure) override {
        log.Add(Line("OnFileSystemView", name, secure));
    }
    int32_t OnRequestLoadSession(CVsmMsg* block) override {
        return Consume("OnRequestLoadSession", block);
    }
    int32_t OnRequestCreateSession(CVsmMsg* block) override {
        return Consume("OnRequestCreateSession", block);
    }
    int32_t OnRequestEditPermissions(CVsmMsg* block) override {
        return Consume("OnRequestEditPermissions", block);
    }
    // A missing info is logged as -1 in place of the session's number, which keeps the event
    // visible without touching the null pointer. The id is not recorded.
    void OnSessionLoaded(IVsmSessionInfo* info, const CId&, bool kova) override {
        log.Add(Line("OnSessionLoaded", info ? info->GetSessionId() : -1, kova));
    }
    // The reason stands between the code and the session number and may contain spaces, so compare
    // the whole line instead of splitting it.
    void OnLoadSessionFailed(int32_t error, const std::string& reason, int32_t session) override {
        log.Add(Line("OnLoadSessionFailed", Hex(error), reason, session));
    }
    void OnFileSystemViewFailed(int32_t error, int32_t folder) override {
        log.Add(Line("OnFileSystemViewFailed", Hex(error), folder));
    }
    int32_t OnUseSessionRequests(CVsmMsg* block) override {
        return Consume("OnUseSessionRequests", block);
    }
    int32_t OnRequestVesmarPrefs(CVsmMsg* block) override {
        return Consume("OnRequestVesmarPrefs", block);
    }
    void OnLoadSessionRequest(int32_t session) override {
        log.Add(Line("OnLoadSessionRequest", session));
    }
    void OnPermissionsChanged(PermissionLevel level, int32_t a, int32_t b) override {
        log.Add(Line("OnPermissionsChanged", level, a, b));
    }
    int32_t OnEditPermissions(CVsmMsg* block) override {
        return Consume("OnEditPermissions", block);
    }
    // The buffer is turned into text during the call and is not kept or freed, unlike the blocks
    // passed to Consume.
    void OnPermissions(CPersistentMemoryBuffer* buffer) override {
        log.Add(Line("OnPermissions", BufferHex(buffer)));
    }
    void OnGetPermissionsFailed(int32_t error) override {
        log.Add(Line("OnGetPermissionsFailed", Hex(error)));
    }
    void OnSetPermissionsFailed(int32_t error) override {
        log.Add(Line("OnSetPermissionsFailed", Hex(error)));
    }
    // Only records the failure; a test that wants the next attempt at once has to call Reconnect
    // itself.
    int32_t OnReconnectFailed(int32_t delay) override {
        log.Add(Line("OnReconnectFailed", delay));
        return 0;
    }
    // The attempt cannot go on until this returns, so a hook can place an action exactly inside
    // it, such as a log-off. As the line is logged first, a test that has seen it must still wait
    // for the attempt to end before it clears the hook.
    int32_t OnReconnecting() override {
        log.Add("OnReconnecting");
        if (whileReconnecting)
            whileReconnecting();
        return 0;
    }
    void OnResetProgress() override { log.Add("OnResetProgress"); }
    // Converted to CId first, so that the id is written in the same form as the asset ids in the
    // media events.
    void OnSessionCreatedOrDeleted(CVesmarId id) override {
        log.Add(Line("OnSessionCreatedOrDeleted", CId(id).ToString()));
    }
    void OnCancelRequest() override { log.Add("OnCancelRequest"); }
    void OnSetOwnership(CPersistentMemoryBuffer* ids, int32_t owner) override {
        log.Add(Line("OnSetOwnership", BufferHex(ids), owner));
    }
    void OnRequestOwnership(CPersistentMemoryBuffer* ids, int32_t requester) override {
        log.Add(Line("OnRequestOwnership", BufferHex(ids), requester));
    }
    void OnInitializeOwnership(CPersistentMemoryBuffer* table) override {
        log.Add(Line("OnInitializeOwnership", BufferHex(table)));
    }
    void OnMediaDownloaded(CId asset, RendClassType cls) override {
        log.Add(Line("OnMediaDownloaded", asset.ToString(), cls));
    }
    void OnMediaDownloadFailed(CId asset, RendClassType cls, int32_t error,
                               const char* text) override {
        log.Add(Line("OnMediaDownloadFailed", asset.ToString(), cls, Hex(error), text));
    }
    void OnMissingPlugIn(const char* plugIn, const char* file) override {
        log.Add(Line("OnMissingPlugIn", plugIn, file));
    }
    // The hook gets the very text that was logged. It runs after the line is added, so events that
    // its answer causes appear later in the log than the report itself.
    void OnMediaCompressed(CPersistentMemoryBuffer* buffer) override {
        const std::string report = Line("OnMediaCompressed", BufferHex(buffer));
        log.Add(report);
        if (afterMediaReport)
            afterMediaReport(report);
    }
    void OnMediaDecompressed(CPersistentMemoryBuffer* buffer) override {
        const std::string report = Line("OnMediaDecompressed", BufferHex(buffer));
        log.Add(report);
        if (afterMediaReport)
            afterMediaReport(report);
    }
    // Failures go to the same hook as successes, so the hook has to look at the start of the
    // report to tell them apart. The two download events do not call it.
    void OnMediaCompressFailed(CId asset, RendClassType cls, int32_t error) override {
        const std::string report = Line("OnMediaCompressFailed", asset.ToString(), cls, Hex(error));
        log.Add(report);
        if (afterMediaReport)
            afterMediaReport(report);
    }
    void OnMediaDecompressFailed(CId asset, RendClassType cls, int32_t error) override {
        const std::string report =
            Line("OnMediaDecompressFailed", asset.ToString(), cls, Hex(error));
        log.Add(report);
        if (afterMediaReport)
            afterMediaReport(report);
    }
    void OnDeliveryPrice(int32_t cost, const char* text) override {
        log.Add(Line("OnDeliveryPrice", cost, text));
    }
    // Only the first number is an error code and is written in hexadecimal; the last one is logged
    // in decimal.
    void OnCreateDeliveryFailed(int32_t error, const char* text, int32_t value) override {
        log.Add(Line("OnCreateDeliveryFailed", Hex(error), text, value));
    }
    void OnRemoteLogoff(const char* reason) override { log.Add(Line("OnRemoteLogoff", reason)); }

private:
    // Shares the formatting of RecordingServer, so a code reads the same in both and can be
    // compared as text.
    static std::string Hex(int32_t code) { return RecordingServer::Hex(code); }
    // For callbacks that receive a message block and with it the duty to free it. Only the
    // callback's name is logged, not the contents. The block is gone when this returns, so the
    // caller must not use or free it again.
    int32_t Consume(const char* name, CVsmMsg* block) {
        log.Add(name);
        CVsmMsg::Free(block);
        return 0;
    }
};

} // namespace vsm::test
