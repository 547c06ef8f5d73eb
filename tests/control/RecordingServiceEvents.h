#pragma once

// The user-interface side of the control services as a record: every event
// becomes one line of a timeline ("OnUserLeft 6"), and every block the library
// received before it as "cmd <code>", so a test sees what happened in order.
#include "control/ChatLine.h"
#include "control/IVsmControlServiceEvents.h"
#include "foundation/IVsmSessionInfo.h"
#include "foundation/Memory.h"
#include "foundation/VsmUserInfo.h"
#include "tests/support/RecordingPeerWindow.h"
#include "tests/transactions/RecordingEvents.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vsm::test {

class Timeline {
public:
    explicit Timeline(RecordingPeerWindow& peer) : m_peer(peer) {}

    void Add(const std::string& line) {
        std::lock_guard lock(m_mutex);
        Sync();
        m_lines.push_back(line);
    }
    // The lines so far, blocks received since the last event included; the
    // timeline starts again empty.
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        Sync();
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }
    // Forgets every line and every block received so far.
    void Restart() {
        std::lock_guard lock(m_mutex);
        m_peer.clear();
        m_seen = 0;
        m_lines.clear();
    }

private:
    void Sync() {
        const std::vector<int32_t> codes = m_peer.codes();
        for (; m_seen < codes.size(); ++m_seen)
            m_lines.push_back("cmd " + std::to_string(codes[m_seen]));
    }

    RecordingPeerWindow& m_peer;
    std::mutex m_mutex;
    size_t m_seen = 0;
    std::vector<std::string> m_lines;
};

// What the int-returning events answer.
constexpr int32_t kEventResult = 23;

class RecordingServiceEvents final : public IVsmControlServiceEvents {
public:
    explicit RecordingServiceEvents(Timeline& timeline) : m_timeline(timeline) {}

    std::atomic<bool> keyAnswer{false};
    // Runs once the key question is put, as a quick user's dialog would.
    std::function<void()> whileAskingKey;

    void OnChatText(const std::string& line) override { Add("OnChatText", Escaped(line)); }
    void OnPrivateChatText(int32_t userNumber, const std::string& line) override {
        Add("OnPrivateChatText", userNumber, Escaped(line));
    }
    void OnUserJoined(const CVsmUserInfo& user) override {
        Add("OnUserJoined", user.GetId().ToInt32(), user.GetName());
    }
    void OnUserLeft(int32_t userNumber) override { Add("OnUserLeft", userNumber); }
    void OnLoggedOff(const std::string& reason) override { Add("OnLoggedOff", reason); }
    void OnRemoteLogoff(const std::string& reason) override { Add("OnRemoteLogoff", reason); }
    void OnPostStart() override { Add("OnPostStart"); }
    void OnPostComplete(int32_t result) override { Add("OnPostComplete", result); }
    void OnDownloadStart(bool whole) override { Add("OnDownloadStart", whole); }
    void OnDownloadEnd(bool whole) override { Add("OnDownloadEnd", whole); }
    void OnMessagesAvailable(int32_t count) override { Add("OnMessagesAvailable", count); }
    void OnPaused() override { Add("OnPaused"); }
    void OnResumed() override { Add("OnResumed"); }
    void OnOpenUrl(const std::string& url) override { Add("OnOpenUrl", url); }
    void OnNamedUrl(const std::string& name, const std::string& url) override {
        Add("OnNamedUrl", name, url);
    }
    void OnSessionLeft() override { Add("OnSessionLeft"); }
    int32_t OnConnectionLost(int32_t error) override {
        Add("OnConnectionLost", error);
        return kEventResult;
    }
    bool OnServerMessage(const std::string& text, const std::string& url, bool okCancel) override {
        Add("OnServerMessage", text, url, okCancel);
        return false;
    }
    void OnStatusText(const std::string& text, bool busy) override {
        Add("OnStatusText", text, busy);
    }
    int32_t OnConnectionState(int32_t stage) override {
        Add("OnConnectionState", stage);
        return kEventResult;
    }
    int32_t OnLogonFailed(int32_t error) override {
        Add("OnLogonFailed", error);
        return kEventResult;
    }
    void SetCriticalOperation(bool critical) override { Add("SetCriticalOperation", critical); }
    void ChooseCacheMirrorConfig(int32_t sessionId, const std::string& first,
                                 const std::string& second) override {
        Add("ChooseCacheMirrorConfig", sessionId, first, second);
    }
    bool OnSessionKeyNeeded(const std::string& keyCheckValue) override {
        Add("OnSessionKeyNeeded", keyCheckValue);
        if (whileAskingKey)
            whileAskingKey();
        return keyAnswer.load();
    }
    void OnCacheMirrorError(int32_t sessionId, int32_t error) override {
        Add("OnCacheMirrorError", sessionId, error);
    }
    void OnCreateProjectFolderFailed(int32_t error) override {
        Add("OnCreateProjectFolderFailed", error);
    }
    void OnFileSystemView(const char* path, const char* name, bool secure) override {
        Add("OnFileSystemView", path, name, secure);
    }
    void RequestLoadSessionWithFolderAndFormat(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                               int32_t bitDepth,
                                               const std::string& caption) override {
        Add("RequestLoadSessionWithFolderAndFormat", folderId, itemId, sampleRate, bitDepth,
            caption);
    }
    void RequestLoadSessionWithFormat(int32_t sampleRate, int32_t bitDepth,
                                      const std::string& caption) override {
        Add("RequestLoadSessionWithFormat", sampleRate, bitDepth, caption);
    }
    void RequestLoadSessionWithFolder(int32_t folderId, int32_t itemId,
                                      const std::string& caption) override {
        Add("RequestLoadSessionWithFolder", folderId, itemId, caption);
    }
    void RequestLoadSession(const std::string& caption) override {
        Add("RequestLoadSession", caption);
    }
    void RequestCreateSession(const std::string& nameText, int32_t a, int32_t b, int32_t c,
                              const std::string& caption) override {
        Add("RequestCreateSession", nameText, a, b, c, caption);
    }
    void RequestEditPermissions(const std::string& caption) override {
        Add("RequestEditPermissions", caption);
    }
    void OnLoadSessionFailed(int32_t error, const std::string& text, int32_t sessionId) override {
        Add("OnLoadSessionFailed", error, text, sessionId);
    }
    void OnFileSystemViewFailed(int32_t error, int32_t folderId) override {
        Add("OnFileSystemViewFailed", error, folderId);
    }
    void UseSessionRequests() override { Add("UseSessionRequests"); }
    void OnSessionLoaded(IVsmSessionInfo* info) override {
        char* name = info ? info->GetSessionNameCopy() : nullptr;
        Add("OnSessionLoaded", name ? name : "<none>");
        VsmDeallocate(name);
    }
    void RequestVesmarPrefs() override { Add("RequestVesmarPrefs"); }
    int32_t OnReconnecting() override {
        Add("OnReconnecting");
        return kEventResult;
    }
    void ResetProgress() override { Add("ResetProgress"); }
    int32_t OnReconnectFailed(int32_t delaySeconds) override {
        Add("OnReconnectFailed", delaySeconds);
        return kEventResult;
    }
    void OnPermissions(CPersistentMemoryBuffer* permissions) override {
        Add("OnPermissions", permissions != nullptr);
    }
    void OnGetPermissionsFailed(int32_t error) override { Add("OnGetPermissionsFailed", error); }
    void OnSetPermissionsFailed(int32_t error) override { Add("OnSetPermissionsFailed", error); }
    void EditPermissions(int32_t id, int32_t kind) override { Add("EditPermissions", id, kind); }
    void OnMissingPlugIn(const std::string& plugInName, const std::string& fileName) override {
        Add("OnMissingPlugIn", plugInName, fileName);
    }
    void OnLoadSessionRequest() override { Add("OnLoadSessionRequest"); }

private:
    template <typename... Args> void Add(const char* name, const Args&... args) {
        m_timeline.Add(Line(name, args...));
    }
    // Line ends shown, so that a line's CR LF can be compared.
    static std::string Escaped(const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '\r'   ? std::string("\\r")
                   : c == '\n' ? std::string("\\n")
                               : std::string(1, c);
        return out;
    }

    Timeline& m_timeline;
};

// The local user 3 "ann" and the session's users.
class FixedChatNames final : public IChatNames {
public:
    std::map<int32_t, std::string> sessionUsers{{5, "Bea"}, {7, "Cy"}};

    int32_t GetLocalUserNumber() override { return 3; }
    std::string GetLocalUserName() override { return "ann"; }
    std::optional<std::string> GetSessionUserName(int32_t userNumber) override {
        const auto found = sessionUsers.find(userNumber);
        if (found == sessionUsers.end())
            return std::nullopt;
        return found->second;
    }
};

} // namespace vsm::test
