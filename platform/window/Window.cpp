/*
 * Creates and destroys windows and routes posted and sent messages to them. A window of this
 * process has a record in the window table and an entry in the directory, where other processes
 * find it. A message tries the table first and falls back on the directory entry and the process
 * link. A send to the calling thread's own window runs the procedure directly; one to another
 * thread waits in that thread's queue as a pending send. An empty result means that nobody
 * answered.
 */
#include "platform/window/Window.h"

#include "platform/window/MessageQueue.h"
#include "platform/window/OwnProcessId.h"
#include "platform/window/PendingSend.h"
#include "platform/window/ProcessLink.h"
#include "platform/window/WindowDirectory.h"
#include "platform/window/WindowTable.h"

#include <atomic>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vsm::platform {
namespace {

std::atomic<WindowHandle> g_mainWindow{0};

// Entries of other processes' windows met before, so a busy channel does not
// read the runtime folder for every message. An entry is dropped as soon as its
// window or process does not answer.
class RemoteEntries {
public:
    static RemoteEntries& instance() {
        // Never deleted, so threads still sending while the process exits do not meet a destroyed
        // map.
        static RemoteEntries* entries = new RemoteEntries();
        return *entries;
    }

    std::optional<WindowEntry> get(WindowHandle window) {
        {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(window);
            if (it != m_entries.end())
                return it->second;
        }
        // Looked up without the lock, so reading the directory does not hold up other senders. Two
        // threads may both look up one window; the later store simply replaces the earlier.
        auto entry = windowDirectory::lookup(window);
        // An entry of this process is returned but not kept: its windows are reached through the
        // table.
        if (entry && entry->pid != ownProcessId()) {
            std::lock_guard lock(m_mutex);
            m_entries[window] = *entry;
        }
        return entry;
    }

    void forget(WindowHandle window) {
        std::lock_guard lock(m_mutex);
        m_entries.erase(window);
    }

private:
    std::mutex m_mutex;
    std::unordered_map<WindowHandle, WindowEntry> m_entries;
};

// A WM_COPYDATA sent in two runs to a window of this process: its procedure
// gets them joined in one run, as from any sender of this process.
class JoinedCopy {
public:
    // Redirects the caller's lParam to the joined copy, so this object must outlive the send. Runs
    // of 8 and 4 bytes become one of 12; without a tail lParam stays as it was.
    JoinedCopy(uint32_t message, LParam& lParam) {
        const auto* copy = reinterpret_cast<const CopyData*>(lParam);
        if (message != WM_COPYDATA || !copy || !copy->tail || copy->tailSize == 0)
            return;
        m_bytes = copyDataBytes(*copy);
        m_copy.tag = copy->tag;
        m_copy.size = static_cast<uint32_t>(m_bytes.size());
        m_copy.data = m_bytes.data();
        lParam = reinterpret_cast<LParam>(&m_copy);
    }

private:
    std::vector<uint8_t> m_bytes;
    CopyData m_copy;
};

std::optional<MessageResult> deliverRemote(WindowHandle window, const Message& message, bool post,
                                           int64_t deadline = -1) {
    auto entry = RemoteEntries::instance().get(window);
    // An entry naming this process has no usable record in the table, so there is nothing to
    // connect to.
    if (!entry || entry->pid == ownProcessId())
        return std::nullopt;
    // Any empty result, a missed deadline included, drops the entry, so the next message reads the
    // directory afresh.
    auto result = processLink::deliver(*entry, message, post, deadline);
    if (!result)
        RemoteEntries::instance().forget(window);
    return result;
}

} // namespace

WindowHandle createWindow(const std::string& title, WindowProc proc) {
    const std::string socket = processLink::listenerPath();
    if (socket.empty())
        return 0;
    auto queue = MessageQueue::current();
    // Another thread or process may find the entry and send to it at once.
    auto creation = WindowTable::instance().holdCreation();
    const WindowHandle handle = windowDirectory::publish(title, socket);
    if (handle == 0)
        return 0;
    auto record = std::make_shared<WindowRecord>();
    record->handle = handle;
    record->title = title;
    record->proc = std::move(proc);
    record->owner = std::this_thread::get_id();
    record->queue = queue;
    // The record is filled in completely before it is added, since other threads can use it from
    // then on.
    WindowTable::instance().add(record);
    creation.unlock();
    queue->adoptWindow(handle);
    return handle;
}

bool destroyWindow(WindowHandle window) {
    auto record = WindowTable::instance().find(window);
    // The exchange lets one caller through: a second thread, or the procedure destroying its
    // window again from WM_DESTROY, gets false.
    if (!record || record->destroying.exchange(true))
        return false;
    const bool onOwner = record->owner == std::this_thread::get_id();
    // The procedure runs on the owner's thread only, and while the window is still in the table,
    // so it can still send to it.
    if (onOwner && record->proc)
        record->proc(window, WM_DESTROY, 0, 0);
    if (!WindowTable::instance().remove(window))
        return true; // gone with its thread meanwhile
    windowDirectory::withdraw(window);
    if (auto queue = record->queue.lock()) {
        queue->forgetWindow(window);
        // Senders still waiting for this window are released here rather than left waiting for a
        // procedure that will not run.
        queue->cancelSendsTo(window);
        if (onOwner)
            queue->killTimersOf(window);
    }
    if (g_mainWindow.load() == window)
        g_mainWindow.store(0);
    return true;
}

bool isWindow(WindowHandle window) {
    if (window == 0)
        return false;
    if (WindowTable::instance().find(window))
        return true;
    auto entry = windowDirectory::lookup(window);
    // An entry of this process without a table record does not count as a window.
    return entry && entry->pid != ownProcessId();
}

WindowHandle findWindow(const std::string& title) {
    return windowDirectory::findByTitle(title);
}

bool postMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    // The lParam points at a record in the sender's memory, which a post would not wait to have
    // read.
    if (message == WM_COPYDATA)
        return false;
    const Message posted{window, message, wParam, lParam};
    if (window == 0)
        return MessageQueue::current()->post(posted);
    if (auto record = WindowTable::instance().findCreated(window)) {
        auto queue = record->queue.lock();
        return queue && queue->post(posted);
    }
    return deliverRemote(window, posted, true).has_value();
}

MessageResult sendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    // A procedure's own 0 and no answer look alike here; sendMessageAnswered tells them apart.
    return sendMessageAnswered(window, message, wParam, lParam).value_or(0);
}

std::optional<MessageResult> sendMessageAnswered(WindowHandle window, uint32_t message,
                                                 WParam wParam, LParam lParam) {
    return sendMessageAnsweredBefore(window, message, wParam, lParam, -1);
}

std::optional<MessageResult> sendMessageAnsweredBefore(WindowHandle window, uint32_t message,
                                                       WParam wParam, LParam lParam,
                                                       int64_t deadline) {
    if (window == 0)
        return std::nullopt;
    if (auto record = WindowTable::instance().findCreated(window)) {
        const JoinedCopy joined(message, lParam);
        const Message sent{window, message, wParam, lParam};
        if (record->owner == std::this_thread::get_id())
            return runProcedure(sent);
        auto queue = record->queue.lock();
        if (!queue)
            return std::nullopt;
        auto self = MessageQueue::current();
        auto send = std::make_shared<PendingSend>(sent);
        // Set before the push: the other thread may complete the send as soon as it is queued.
        send->setWaiter(self);
        queue->pushSend(send);
        const MessageResult result = self->waitForCompletion(*send);
        // An abandoned send also completes with 0, so the result alone does not show whether the
        // procedure ran.
        if (!send->wasAnswered())
            return std::nullopt;
        return result;
    }
    return deliverRemote(window, Message{window, message, wParam, lParam}, false, deadline);
}

std::vector<uint8_t> copyDataBytes(const CopyData& copy) {
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(copy.data ? copy.size : 0) + (copy.tail ? copy.tailSize : 0));
    // A null run counts as empty whatever its size says: null data of size 8 with a 4-byte tail
    // gives 4 bytes.
    for (const auto& [run, size] : {std::pair{copy.data, copy.size}, {copy.tail, copy.tailSize}})
        if (run)
            bytes.insert(bytes.end(), static_cast<const uint8_t*>(run),
                         static_cast<const uint8_t*>(run) + size);
    return bytes;
}

MessageResult defaultWindowProc(WindowHandle window, uint32_t message, WParam, LParam) {
    if (message == WM_CLOSE)
        destroyWindow(window);
    return 0;
}

void setMainWindow(WindowHandle window) {
    g_mainWindow.store(window);
}

WindowHandle mainWindow() {
    return g_mainWindow.load();
}

} // namespace vsm::platform
