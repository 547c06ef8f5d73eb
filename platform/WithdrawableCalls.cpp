#include "platform/WithdrawableCalls.h"

namespace vsm::platform {

namespace {

// The calling thread's calls under way, through every WithdrawableCalls, the
// latest first. A list through the calls themselves, so entering allocates
// nothing.
thread_local WithdrawableCalls::Call* t_latestCall = nullptr;

} // namespace

WithdrawableCalls::Call::Call(WithdrawableCalls& calls) {
    {
        const std::lock_guard lock(calls.m_mutex);
        if (!calls.m_open)
            return;
        ++calls.m_calls;
    }
    m_calls = &calls;
    m_outer = t_latestCall;
    t_latestCall = this;
}

WithdrawableCalls::Call::~Call() {
    if (!m_calls)
        return;
    // Mostly the latest; a call kept in an optional may end before a later one.
    if (t_latestCall == this) {
        t_latestCall = m_outer;
    } else {
        for (Call* later = t_latestCall; later; later = later->m_outer) {
            if (later->m_outer == this) {
                later->m_outer = m_outer;
                break;
            }
        }
    }
    // Told under the lock: a withdrawal that returns may let the calls' owner
    // go at once.
    const std::lock_guard lock(m_calls->m_mutex);
    --m_calls->m_calls;
    m_calls->m_callEnded.notify_all();
}

void WithdrawableCalls::open() {
    const std::lock_guard lock(m_mutex);
    m_open = true;
}

void WithdrawableCalls::withdraw() {
    // Only this thread changes its own list, and it is here.
    const int own = callsOfThisThread();
    std::unique_lock lock(m_mutex);
    m_open = false;
    m_callEnded.wait(lock, [&] { return m_calls == own; });
}

int WithdrawableCalls::callsOfThisThread() const {
    int count = 0;
    for (const Call* call = t_latestCall; call; call = call->m_outer) {
        if (call->m_calls == this)
            ++count;
    }
    return count;
}

} // namespace vsm::platform
