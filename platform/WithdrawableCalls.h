#pragma once

#include <condition_variable>
#include <mutex>

namespace vsm::platform {

// Calls into something that another thread may withdraw. Each call is counted
// while it runs; withdraw() refuses every later call and returns once the
// calls of other threads have ended. The withdrawing thread's own calls (it
// withdraws from inside one, perhaps nested) are not waited for: that thread
// cannot wait for itself, and its calls end after the withdrawal returns. Calls
// are admitted from open() until withdraw(), and again after the next open().
class WithdrawableCalls {
public:
    // One call, for its lifetime: entered when the calls are open, refused
    // (false) otherwise. It ends on the thread that made it.
    class Call {
    public:
        explicit Call(WithdrawableCalls& calls);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        explicit operator bool() const { return m_calls != nullptr; }

    private:
        friend class WithdrawableCalls;

        // Null when refused.
        WithdrawableCalls* m_calls = nullptr;
        // The call this thread entered before this one and has not ended.
        Call* m_outer = nullptr;
    };

    WithdrawableCalls() = default;
    WithdrawableCalls(const WithdrawableCalls&) = delete;
    WithdrawableCalls& operator=(const WithdrawableCalls&) = delete;

    void open();
    // Never call it while holding a lock that a call under way takes before
    // it ends.
    void withdraw();

private:
    // This thread's calls into these calls' owner that have not ended.
    int callsOfThisThread() const;

    std::mutex m_mutex;
    std::condition_variable m_callEnded;
    bool m_open = false;
    int m_calls = 0;
};

} // namespace vsm::platform
