/*
 * Holds this process's windows by handle and runs their procedures. m_mutex is held just for the
 * map access, so a procedure runs without it and may use the table itself. A returned record is
 * shared and outlives its removal from the map.
 */
#include "platform/window/WindowTable.h"

#include "platform/window/MessageQueue.h"
#include "platform/window/WindowDirectory.h"

namespace vsm::platform {

WindowTable& WindowTable::instance() {
    static WindowTable* table = new WindowTable();
    return *table;
}

void WindowTable::add(std::shared_ptr<WindowRecord> record) {
    std::lock_guard lock(m_mutex);
    m_windows[record->handle] = std::move(record);
}

std::shared_ptr<WindowRecord> WindowTable::find(WindowHandle window) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowRecord> WindowTable::findCreated(WindowHandle window) const {
    if (auto record = find(window))
        return record;
    // Waits until a thread that is creating a window has added its record and released m_creation.
    // A thread that holds holdCreation() must not get here, since std::mutex is not recursive.
    std::lock_guard creation(m_creation);
    return find(window);
}

std::shared_ptr<WindowRecord> WindowTable::remove(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return nullptr;
    auto record = std::move(it->second);
    m_windows.erase(it);
    return record;
}

std::optional<MessageResult> runProcedure(const Message& message) {
    // The record is held for the call, so a procedure may destroy its own window.
    auto record = WindowTable::instance().find(message.window);
    if (!record || record->owner != std::this_thread::get_id() || !record->proc)
        return std::nullopt;
    return record->proc(message.window, message.message, message.wParam, message.lParam);
}

void releaseWindows(const std::vector<WindowHandle>& windows) {
    for (WindowHandle window : windows) {
        // Only the caller that took the record out withdraws the entry, so a window destroyed
        // earlier is passed over.
        if (WindowTable::instance().remove(window))
            windowDirectory::withdraw(window);
    }
}

} // namespace vsm::platform
