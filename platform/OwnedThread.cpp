#include "platform/OwnedThread.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace vsm::platform {

namespace {

bool isCalling(const OwnedThread::Run& run) {
    return run.thread.get_id() == std::this_thread::get_id();
}

// Joins the runs whose body has returned, except the calling thread's.
void joinReturned(std::vector<OwnedThread::Run>& runs) {
    std::erase_if(runs, [](OwnedThread::Run& run) {
        if (isCalling(run) || !run.returned->load())
            return false;
        run.thread.join();
        return true;
    });
}

// Threads whose owner went while they were still running: each is joined at a
// later hand-over once its body has returned. Never destroyed, so a thread
// still running at exit is neither joined nor aborted on.
class Reaper {
public:
    static Reaper& instance() {
        static Reaper* const reaper = new Reaper;
        return *reaper;
    }
    void take(OwnedThread::Run run) {
        std::lock_guard lock(m_mutex);
        joinReturned(m_runs);
        m_runs.push_back(std::move(run));
    }

private:
    std::mutex m_mutex;
    std::vector<OwnedThread::Run> m_runs;
};

} // namespace

OwnedThread::OwnedThread(OwnedThread&& other) noexcept
    : m_current(std::exchange(other.m_current, Run{})),
      m_earlier(std::exchange(other.m_earlier, {})) {}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
    if (this != &other) {
        join();
        handOverRest();
        m_current = std::exchange(other.m_current, Run{});
        m_earlier = std::exchange(other.m_earlier, {});
    }
    return *this;
}

OwnedThread::~OwnedThread() {
    join();
    handOverRest();
}

void OwnedThread::start(std::function<void()> body) {
    joinReturned(m_earlier);
    m_earlier.reserve(m_earlier.size() + 1); // nothing may throw once it runs
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto recorded = std::make_shared<std::atomic<bool>>(false);
    // The body waits until the new thread is recorded here: a body that at once
    // asks isCurrent() or joins from inside would otherwise read this owner
    // while start() still writes it.
    std::thread thread([body = std::move(body), returned, recorded] {
        recorded->wait(false);
        body();
        returned->store(true);
    });
    if (m_current.thread.joinable())
        m_earlier.push_back(std::move(m_current));
    m_current = Run{std::move(thread), std::move(returned)};
    recorded->store(true);
    recorded->notify_one();
}

void OwnedThread::join() {
    if (m_current.thread.joinable())
        m_earlier.push_back(std::move(m_current));
    m_current = Run{};
    for (Run& run : m_earlier) {
        if (!isCalling(run))
            run.thread.join();
    }
    std::erase_if(m_earlier, [](const Run& run) { return !run.thread.joinable(); });
}

void OwnedThread::release() {
    if (m_current.thread.joinable())
        Reaper::instance().take(std::exchange(m_current, Run{}));
}

bool OwnedThread::isCurrent() const {
    return m_current.thread.joinable() && isCalling(m_current);
}

void OwnedThread::handOverRest() {
    for (Run& run : m_earlier)
        Reaper::instance().take(std::move(run));
    m_earlier.clear();
}

} // namespace vsm::platform
