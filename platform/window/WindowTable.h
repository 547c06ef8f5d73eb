#pragma once

#include "platform/window/WindowTypes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vsm::platform {

class MessageQueue;

// A window of this process.
struct WindowRecord {
    WindowHandle handle = 0;
    std::string title;
    WindowProc proc;
    std::thread::id owner;
    std::weak_ptr<MessageQueue> queue;
    // Set once destruction has begun, so WM_DESTROY is sent only once.
    std::atomic<bool> destroying{false};
};

// The windows of this process by handle. It lives as long as the process, so the
// link threads may still look windows up while the process exits.
class WindowTable {
public:
    static WindowTable& instance();

    void add(std::shared_ptr<WindowRecord> record);
    std::shared_ptr<WindowRecord> find(WindowHandle window) const;
    // As find, but a window that is being created (its entry already public,
    // its record not yet here) is waited for: whoever found the entry first
    // must not be told the window is missing.
    std::shared_ptr<WindowRecord> findCreated(WindowHandle window) const;
    // Held by a thread from the moment its new window's entry becomes public
    // until the record is added.
    std::unique_lock<std::mutex> holdCreation() { return std::unique_lock(m_creation); }
    std::shared_ptr<WindowRecord> remove(WindowHandle window);

private:
    WindowTable() = default;
    mutable std::mutex m_mutex;
    mutable std::mutex m_creation;
    std::unordered_map<WindowHandle, std::shared_ptr<WindowRecord>> m_windows;
};

// Runs the procedure of the message's window on the calling (owning) thread and
// returns its result; nothing when the window is gone or belongs to another
// thread.
std::optional<MessageResult> runProcedure(const Message& message);

// Destroys the windows a thread left when it ended.
void releaseWindows(const std::vector<WindowHandle>& windows);

} // namespace vsm::platform
