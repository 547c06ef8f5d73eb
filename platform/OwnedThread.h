#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vsm::platform {

// The one owner of the threads an object starts: each is joined by the owner,
// never detached, so none outlives the object that started it unnoticed.
//
// A thread may be told to stop from inside itself (a worker that ends its own
// job, a receive loop that closes its own link). It cannot wait for itself, so
// join() leaves the calling thread to a later join() from another thread; an
// owner destroyed on one of its own threads hands that thread to a process-wide
// reaper, which joins it once its body has returned. Such a body must not touch
// its owner after the owner is gone.
//
// Not synchronised: the owning object guards it as it would a std::thread.
class OwnedThread {
public:
    OwnedThread() = default;
    OwnedThread(OwnedThread&& other) noexcept;
    OwnedThread& operator=(OwnedThread&& other) noexcept;
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;
    ~OwnedThread();

    // Runs body on a new thread; std::system_error when none can be started. A
    // thread started earlier is not waited for here (the caller may hold what it
    // needs to end) but kept, and joined by join() with the newest.
    void start(std::function<void()> body);
    // Waits for every thread started here to end, except the calling one.
    // Never call it while holding a lock those threads take on their way out.
    void join();
    // Gives the newest thread to the reaper instead of waiting for it: for a
    // thread stopped from inside itself that never touches its owner again.
    void release();

    // A thread was started and not joined or let go of since.
    bool started() const { return m_current.thread.joinable(); }
    // The calling thread is the newest one started here.
    bool isCurrent() const;
    std::thread::id id() const { return m_current.thread.get_id(); }

    // A thread and the flag its body raises once it has returned: joining it
    // then waits only for the thread's own exit.
    struct Run {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> returned;
    };

private:
    // Hands whatever is left (only ever the calling thread) to the reaper.
    void handOverRest();

    Run m_current;
    std::vector<Run> m_earlier;
};

} // namespace vsm::platform
