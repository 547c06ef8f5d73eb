/*
 * Takes the place of the global server communication while a test runs, and writes the calls it
 * receives into the log inherited from RecordingEvents, so the relative order of calls on both
 * interfaces can be checked. The constructor registers the object and the destructor clears the
 * registration, so two must not overlap in time. Values that are awkward in a log line, such as
 * file paths, are kept in members behind a mutex and read back as copies. Error codes go through
 * Hex to give the same text whatever their sign.
 */
#pragma once

// A recording stand-in for the server communication: both of its faces, every
// call one line of the same log. Installed for the life of the object.
#include "foundation/Id.h"
#include "tests/transactions/RecordingEvents.h"
#include "transport/IServerCommunication.h"

#include <mutex>
#include <set>
#include <string>

namespace vsm::test {

// Both interfaces end in the single log member of RecordingEvents, so one comparison covers the
// calls of either.
class RecordingServer : public IServerCommunication, public RecordingEvents {
public:
    static constexpr const char* kProductId = "{11111111-2222-3333-4444-555555555555}";

    // Registers the bare pointer, so the object must stay at one address and outlive whatever may
    // still call the server communication.
    RecordingServer() { SetServerCommunication(this); }
    ~RecordingServer() override { SetServerCommunication(nullptr); }

    // Holds more than the version on purpose: the login request is expected to send only "2.5.1"
    // of it. A test may assign another value.
    std::string productVersion = "abc2.5.1\rjunk";

    int32_t Reconnect() override {
        log.Add("Reconnect");
        return 0;
    }
    // Answered without a log line, like the product and custom type queries, so how often they are
    // asked doesn't disturb an exact comparison of the log.
    bool IsLoggingOff() override { return false; }
    int32_t OnConnected() override {
        log.Add("OnConnected");
        return 0;
    }
    void OnReconnected() override { log.Add("OnReconnected"); }
    void ResetSessionCreation() override { log.Add("ResetSessionCreation"); }
    void OnReconnectFailed(int32_t error) override {
        log.Add(Line("OnReconnectFailed", Hex(error)));
    }
    CId GetProductId() override { return CId(kProductId); }
    std::string GetProductVersion() override { return productVersion; }
    void AddPendingCustomType(const CId& id) override {
        std::lock_guard lock(m_mutex);
        // A set, so adding an id twice keeps one entry and a single removal ends the pending
        // state.
        m_pending.insert(id);
    }
    void RemovePendingCustomType(const CId& id) override {
        std::lock_guard lock(m_mutex);
        m_pending.erase(id);
    }
    bool IsCustomTypePending(const CId& id) override {
        std::lock_guard lock(m_mutex);
        return m_pending.count(id) > 0;
    }
    void FireOnUpdateAvailable(const char* url) override {
        log.Add(Line("FireOnUpdateAvailable", url));
    }
    void SetConnectionState(int32_t state) override { log.Add(Line("SetConnectionState", state)); }
    void FireOnLogonFailed(int32_t error) override {
        log.Add(Line("FireOnLogonFailed", Hex(error)));
    }
    void FireOnServerMessage(const char* text, const char* url, int32_t style) override {
        log.Add(Line("FireOnServerMessage", text, url, style));
    }
    void FireOnCreateProjectFolderFailed(int32_t error) override {
        log.Add(Line("FireOnCreateProjectFolderFailed", Hex(error)));
    }
    void FireOnFileSystemView(const char* path, const char* name, bool secure) override {
        {
            std::lock_guard lock(m_mutex);
            // Kept out of the line because such paths may differ from run to run. It is stored
            // before the line is logged, so a test that has waited for the line can call ViewPath
            // at once.
            viewPath = path;
        }
        log.Add(Line("FireOnFileSystemView", name, secure));
    }
    void FireOnLoadSessionFailed(int32_t error, const char* reason, int32_t id) override {
        log.Add(Line("FireOnLoadSessionFailed", Hex(error), reason, id));
    }
    void FireOnFileSystemViewFailed(int32_t error, int32_t parent) override {
        log.Add(Line("FireOnFileSystemViewFailed", Hex(error), parent));
    }
    void FireOnPermissions(CPersistentMemoryBuffer* buffer) override {
        log.Add(Line("FireOnPermissions", BufferHex(buffer)));
    }
    void FireOnGetPermissionsFailed(int32_t error) override {
        log.Add(Line("FireOnGetPermissionsFailed", Hex(error)));
    }
    void FireOnSetPermissionsFailed(int32_t error) override {
        log.Add(Line("FireOnSetPermissionsFailed", Hex(error)));
    }
    void FireOnDownloadStart(bool media) override { log.Add(Line("FireOnDownloadStart", media)); }
    void FireOnDownloadEnd(bool media) override { log.Add(Line("FireOnDownloadEnd", media)); }
    void FireOnSessionDownloadFailed(int32_t error) override {
        log.Add(Line("FireOnSessionDownloadFailed", Hex(error)));
    }
    void FireOnMediaDownloadFailed(const CId& asset, RendClassType renderClass, int32_t error,
                                   const std::string& text) override {
        log.Add(Line("FireOnMediaDownloadFailed", asset.ToString(), renderClass, Hex(error), text));
    }
    void FireOnMediaDownloaded(const CId& asset, RendClassType renderClass) override {
        log.Add(Line("FireOnMediaDownloaded", asset.ToString(), renderClass));
    }
    // The spool's path is kept; the line says only which kind of download.
    void FireOnDataDownloaded(const std::string& spool, bool wholeSession) override {
        {
            std::lock_guard lock(m_mutex);
            dataSpoolPath = spool;
        }
        log.Add(Line("FireOnDataDownloaded", wholeSession));
    }
    void OnSetOwnership(CPersistentMemoryBuffer* body, int32_t owner) override {
        // The qualified name is needed: a plain OnSetOwnership call would be virtual and come back
        // here without end.
        RecordingEvents::OnSetOwnership(body, owner);
    }
    void SubscribeAjcTopic() override { log.Add("SubscribeAjcTopic"); }

    std::string ViewPath() {
        std::lock_guard lock(m_mutex);
        return viewPath;
    }
    std::string DataSpoolPath() {
        std::lock_guard lock(m_mutex);
        return dataSpoolPath;
    }

    // The cast to unsigned makes a negative code print as its bit pattern, in upper case and
    // without padding: 0x88040109 stays "0x88040109" and 0 gives "0x0". The longest result needs
    // 11 characters with its terminator, so 16 are enough.
    static std::string Hex(int32_t code) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(code));
        return text;
    }

private:
    // Separate from the private mutex of the base class, which guards only joined. This one guards
    // the pending ids and the two paths, and is released before a line is logged.
    std::mutex m_mutex;
    std::set<CId> m_pending;
    std::string viewPath;
    std::string dataSpoolPath;
};

} // namespace vsm::test
