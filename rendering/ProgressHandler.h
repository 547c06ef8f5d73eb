#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// (text, percent, busy): what a progress task tells the window that shows it.
using ProgressTaskCallback = std::function<void(const std::string&, int32_t, bool)>;

// The control application's registry of long-running work shown as progress:
// tasks under 32-bit ids, each with a text and a priority. Fixed ids: -1 the
// session title, -2 transfers paused, -3 reconnecting, -4 the delivery. The
// handler is a process-wide singleton; every operation is safe from any thread.
class CProgressHandler {
public:
    static CProgressHandler* GetInstance();
    // Deletes the handler with its tasks; the next GetInstance makes a new one.
    static void DeleteInstance();

    // A task without progress under the caller's id, replacing one already
    // under that id.
    void AddIndeterminateTask(int32_t id, const std::string& text, int32_t priority, bool busy,
                              ProgressTaskCallback callback);
    // An unknown id is ignored.
    void RemoveTask(int32_t id);
    void RemoveAllTasks();

    // The text of the task under the id, if there is one.
    std::optional<std::string> GetTaskText(int32_t id);

private:
    struct Task {
        std::string text;
        int32_t priority = 0;
        bool busy = false;
        ProgressTaskCallback callback;
    };

    std::mutex m_mutex;
    std::map<int32_t, Task> m_tasks;
};
