/*
 * Keeps a lazily created singleton whose tasks sit in a map by id, with one mutex for the instance
 * and another for the map.
 */
#include "rendering/ProgressHandler.h"

#include <memory>

namespace {

std::mutex s_instanceMutex;
std::unique_ptr<CProgressHandler> s_instance;

} // namespace

CProgressHandler* CProgressHandler::GetInstance() {
    std::lock_guard lock(s_instanceMutex);
    if (!s_instance)
        s_instance = std::make_unique<CProgressHandler>();
    return s_instance.get();
}

void CProgressHandler::DeleteInstance() {
    // Declared outside the locked block, so the handler and its tasks' callbacks are destroyed
    // after s_instanceMutex is released.
    std::unique_ptr<CProgressHandler> gone;
    {
        std::lock_guard lock(s_instanceMutex);
        gone = std::move(s_instance);
    }
}

void CProgressHandler::AddIndeterminateTask(int32_t id, const std::string& text, int32_t priority,
                                            bool busy, ProgressTaskCallback callback) {
    ProgressTaskCallback notify;
    {
        std::lock_guard lock(m_mutex);
        // The map takes a copy of the callback and the local takes the original, so the call below
        // still works if another thread removes the task meanwhile.
        m_tasks[id] = Task{text, priority, busy, callback};
        notify = std::move(callback);
    }
    // The window that shows the task hears of it outside the lock.
    if (notify)
        notify(text, 0, busy);
}

void CProgressHandler::RemoveTask(int32_t id) {
    std::lock_guard lock(m_mutex);
    m_tasks.erase(id);
}

void CProgressHandler::RemoveAllTasks() {
    std::lock_guard lock(m_mutex);
    m_tasks.clear();
}

std::optional<std::string> CProgressHandler::GetTaskText(int32_t id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_tasks.find(id);
    if (found == m_tasks.end())
        return std::nullopt;
    return found->second.text;
}
