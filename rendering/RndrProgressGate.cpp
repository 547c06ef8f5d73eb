/*
 * Passes a plug-in's percentages on to the current progress entry and holds them back while
 * rendering is paused. One mutex guards the flag, the handler and the id, so a report picks up a
 * matching pair. Clearing the flag wakes the waiting reports.
 */
#include "rendering/RndrProgressGate.h"

#include "progress/ProgressHandler.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex s_mutex;
std::condition_variable s_resumed;
bool s_paused = false;
std::shared_ptr<CProgressHandler> s_handler;
int32_t s_progressId = 0;

} // namespace

namespace RndrProgressGate {

void SetCurrent(std::shared_ptr<CProgressHandler> handler, int32_t progressId) {
    std::lock_guard lock(s_mutex);
    s_handler = std::move(handler);
    s_progressId = progressId;
}

void OnPluginProgress(int percent) {
    // Copied under the lock but used after it: the copy keeps the handler alive, and SetTaskDone
    // runs without blocking SetPaused.
    std::shared_ptr<CProgressHandler> handler;
    int32_t id;
    {
        std::unique_lock lock(s_mutex);
        s_resumed.wait(lock, [] { return !s_paused; });
        handler = s_handler;
        id = s_progressId;
    }
    if (!handler)
        return;
    // Nothing may be thrown back into the plug-in: a report that cannot be
    // made is dropped.
    try {
        handler->SetTaskDone(id, percent);
    } catch (...) {
    }
}

void SetPaused(bool paused) {
    std::lock_guard lock(s_mutex);
    if (s_paused == paused)
        return;
    s_paused = paused;
    if (!paused)
        s_resumed.notify_all();
}

bool IsPaused() {
    std::lock_guard lock(s_mutex);
    return s_paused;
}

} // namespace RndrProgressGate
