/*
 * Keeps one process-wide chooser callback with its context and turns its C-style buffer answer
 * into a string and a success flag.
 */
#include "services/ControlFileChooser.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Room for the longest path the system takes, with its terminator.
constexpr uint32_t kPathCapacity = 4096;

struct Chooser {
    std::mutex mutex;
    ControlFileChooserProc proc = nullptr;
    void* context = nullptr;
};

Chooser& TheChooser() {
    static Chooser chooser;
    return chooser;
}

} // namespace

void SetControlFileChooser(ControlFileChooserProc proc, void* context) {
    Chooser& chooser = TheChooser();
    std::lock_guard lock(chooser.mutex);
    chooser.proc = proc;
    chooser.context = context;
}

bool ChooseControlFile(const char* title, std::string& path) {
    ControlFileChooserProc proc = nullptr;
    void* context = nullptr;
    {
        Chooser& chooser = TheChooser();
        // Both values are copied under one lock, so they belong to the same installation. The
        // callback then runs unlocked and may itself install another chooser without deadlock.
        std::lock_guard lock(chooser.mutex);
        proc = chooser.proc;
        context = chooser.context;
    }
    if (!proc)
        return false;
    std::vector<char> buffer(kPathCapacity, '\0');
    if (proc(context, title, buffer.data(), kPathCapacity) == 0)
        return false;
    // The bounded length keeps the read inside the buffer even if the callback wrote no
    // terminator. An empty answer clears path and counts as no choice; a cancel leaves path
    // untouched.
    path.assign(buffer.data(), strnlen(buffer.data(), kPathCapacity));
    return !path.empty();
}
