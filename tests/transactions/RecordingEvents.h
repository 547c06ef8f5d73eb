/*
 * Turns calls made on an events interface into comparable text, so a test can check what was
 * reported and in which order. An override passes its arguments to Line, which joins them with
 * blanks, and the finished text goes into one CallLog. The log has its own mutex and condition
 * variable, so a test thread can read, take or wait for lines while other threads add them.
 * Ownership bodies become hexadecimal first, and the joined session object is kept beside the log
 * because a line of text can't hold it.
 */
#pragma once

// Records every call of the events face as one line of text ("OnPublicChat 7
// hi 0"), from any thread, and lets a test wait for lines to arrive.
#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmSessionInfo.h"
#include "transport/IJMSEvents.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vsm::test {

// The bytes of a buffer as hexadecimal, for comparing ownership bodies.
inline std::string BufferHex(CPersistentMemoryBuffer* buffer) {
    // A null body gets its own word, so it can't be confused with an empty buffer, which gives an
    // empty string.
    if (!buffer)
        return "null";
    static const char* digits = "0123456789abcdef";
    std::string hex;
    const auto* bytes = static_cast<const uint8_t*>(buffer->GetBuffer());
    for (int32_t i = 0; i < buffer->GetSize(); ++i) {
        // High half first: the byte 0x2A becomes "2a". Expected strings must use lower case too.
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

// The lines sit behind one mutex that is not recursive, so a method holding it must not call
// another that locks. Readers get copies, which stay valid while other threads go on adding.
class CallLog {
public:
    void Add(const std::string& line) {
        {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        }
        // Notified after the inner scope has released the mutex, so a woken waiter can take it at
        // once. All waiters are woken because each may be waiting for a different prefix or count.
        m_changed.notify_all();
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    // The lines so far, which leave the log in the same step: none added
    // meanwhile is lost.
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }
    // True once a line starting with prefix is there.
    bool WaitFor(const std::string& prefix,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock lock(m_mutex);
        // The condition is tested before the first sleep and again after each wake-up, so a line
        // logged before the call counts too. Clear the log first to wait for a new one. On timeout
        // the result is that of a last test.
        return m_changed.wait_for(lock, limit, [&] {
            for (const std::string& line : m_lines)
                if (line.rfind(prefix, 0) == 0)
                    return true;
            return false;
        });
    }
    // True once the log holds at least count lines, whichever they are; lines removed by Clear or
    // Take no longer count.
    bool WaitForCount(size_t count,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_lines.size() >= count; });
    }
    // The lines that start with prefix.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> found;
        // Works on the copy from Lines, which does the locking; taking the mutex here as well
        // would deadlock.
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// Writes a blank before each value, so an empty last value still leaves a trailing blank that
// expected lines must contain. Booleans print as 1 or 0: Line("SetKovaFlag", true) gives
// "SetKovaFlag 1".
template <typename... Values> std::string Line(const char* name, const Values&... values) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << values), ...);
    return line.str();
}

class RecordingEvents : public IJMSEvents {
public:
    CallLog log;
    // The last session information handed over by a join.
    std::unique_ptr<CVsmSessionInfo> joined;

    void OnSessionJoined(std::unique_ptr<CVsmSessionInfo> info, const CId& projectId, bool sorvane,
                         const char* key) override {
        // Read before the move below empties info; a null info is logged as session 0.
        const int32_t session = info ? info->GetSessionId() : 0;
        {
            // Stored before the line is logged, so a test that waits for "OnSessionJoined" finds
            // the object already in place.
            std::lock_guard lock(m_mutex);
            joined = std::move(info);
        }
        log.Add(Line("OnSessionJoined", session, projectId.ToString(), sorvane, key));
    }
    void OnSneak(int32_t version) override { log.Add(Line("OnSneak", version)); }
    void OnRejoinedNoSession() override { log.Add("OnRejoinedNoSession"); }
    int32_t OnUserEntered(int32_t user, const char* name) override {
        log.Add(Line("OnUserEntered", user, name));
        return 0;
    }
    void OnUserLeft(int32_t user) override { log.Add(Line("OnUserLeft", user)); }
    void SetUrl(const char* name, const char* url) override { log.Add(Line("SetUrl", name, url)); }
    void OnLoggedOn(int32_t user, const std::string& name, const std::string& stamp) override {
        log.Add(Line("OnLoggedOn", user, name, stamp));
    }
    void OnPublicChat(int32_t user, const char* text, int32_t type) override {
        log.Add(Line("OnPublicChat", user, text, type));
    }
    void OnPrivateChat(int32_t from, int32_t to, const char* text, int32_t type) override {
        log.Add(Line("OnPrivateChat", from, to, text, type));
    }
    int32_t OnRemoteLogoff(const char* reason) override {
        log.Add(Line("OnRemoteLogoff", reason));
        return 0;
    }
    void OnUrlReceived(const char* url) override { log.Add(Line("OnUrlReceived", url)); }
    void OnSessionObjects(const CId& id) override {
        log.Add(Line("OnSessionObjects", id.ToString()));
    }
    void SetKovaFlag(bool kova) override { log.Add(Line("SetKovaFlag", kova)); }
    void OnMessagesWaiting(int32_t count) override { log.Add(Line("OnMessagesWaiting", count)); }
    void OnJoinSessionRequest(int32_t session) override {
        log.Add(Line("OnJoinSessionRequest", session));
    }
    void OnPermissionsChanged(int32_t level, int32_t user, int32_t session) override {
        log.Add(Line("OnPermissionsChanged", level, user, session));
    }
    void SetSessionVersion(int32_t version) override {
        log.Add(Line("SetSessionVersion", version));
    }
    void OnSetOwnership(CPersistentMemoryBuffer* body, int32_t owner) override {
        // The body is turned into text during the call, so the log keeps no pointer to the
        // caller's buffer.
        log.Add(Line("OnSetOwnership", BufferHex(body), owner));
    }
    void OnRequestOwnership(CPersistentMemoryBuffer* body, int32_t user) override {
        log.Add(Line("OnRequestOwnership", BufferHex(body), user));
    }
    void OnInitializeOwnership(CPersistentMemoryBuffer* body) override {
        log.Add(Line("OnInitializeOwnership", BufferHex(body)));
    }
    void OnDeliveryPrice(int32_t cost, const char* text) override {
        log.Add(Line("OnDeliveryPrice", cost, text));
    }

private:
    std::mutex m_mutex;
};

} // namespace vsm::test
