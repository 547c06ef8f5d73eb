/*
 * Hands a result from a signalling thread to a waiting one through an auto-reset event. Wait
 * raises the wait count under the lock and lets go of the lock before it blocks, so that Signal
 * can take it; Signal stores the result and then sets the event, and FinishWait lowers the count
 * and reads the result. WaitForSignal expects a caller that is already counted: at a count of zero
 * or less it returns the stored result at once. The pumping form uses a second event for the
 * time-out.
 */
#include "foundation/SyncEvent.h"

#include "foundation/LogScope.h"
#include "foundation/VsmException.h"
#include "platform/Poll.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/WaitableEvent.h"

#include <optional>
#include <vector>

namespace {

constexpr int32_t kLockTimeout = 30000;
std::atomic<int32_t> s_nextId{0};

// Releases the event's lock when the scope ends.
class HeldLock {
public:
    // Takes over a lock that LockOrThrow has already acquired. When LockOrThrow throws, no
    // HeldLock exists yet, so a lock that was not obtained is not released.
    explicit HeldLock(CRecursiveLock& lock) : m_lock(lock) {}
    ~HeldLock() { m_lock.Unlock(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    CRecursiveLock& m_lock;
};

} // namespace

CSyncEvent::CSyncEvent(int32_t type, const char* name)
    : m_type(type), m_signal(std::make_unique<vsm::platform::WaitableEvent>()),
      m_timeout(std::make_unique<vsm::platform::WaitableEvent>()), m_id(s_nextId++),
      m_name(name ? name : "") {}

// Defined here because the header only forward-declares WaitableEvent, and unique_ptr needs the
// complete type to delete it.
CSyncEvent::~CSyncEvent() = default;

void CSyncEvent::LockOrThrow(int line) {
    if (m_lock.Lock(kLockTimeout))
        return;
    throw new CVsmNonFatalException(VSM_E_TIMEOUT, CVesmarId::NoId(), line, __FILE__,
                                    "Acquire lock timeout");
}

int32_t CSyncEvent::Wait(int32_t milliseconds) {
    {
        LockOrThrow(__LINE__);
        HeldLock held(m_lock);
        ++m_waitCount;
    }
    return WaitForSignal(milliseconds);
}

#ifdef VSM_CONTROL_BUILD
int32_t CSyncEvent::WaitPumpingMessages(int32_t milliseconds) {
    {
        LockOrThrow(__LINE__);
        HeldLock held(m_lock);
        ++m_waitCount;
    }
    return WaitForSignal(milliseconds, true);
}

int32_t CSyncEvent::WaitForSignal(int32_t milliseconds, bool pumpMessages)
#else
int32_t CSyncEvent::WaitForSignal(int32_t milliseconds)
#endif
{
    {
        LockOrThrow(__LINE__);
        HeldLock held(m_lock);
        if (m_waitCount <= 0)
            return m_result.load();
    }
#ifdef VSM_CONTROL_BUILD
    if (pumpMessages) {
        const int32_t pumped = PumpUntilSignalled(milliseconds);
        // Maps the pump's codes to the wait's: 258 becomes 1, 128 becomes 2, and 0 stays 0, which
        // makes FinishWait return the stored result.
        return FinishWait(pumped == PUMP_SIGNALLED ? PUMP_SIGNALLED
                          : pumped == PUMP_TIMEOUT ? WAIT_TIMEOUT
                                                   : WAIT_FAILED);
    }
#endif
    const bool signalled = m_signal->wait(milliseconds);
    return FinishWait(signalled ? PUMP_SIGNALLED : WAIT_TIMEOUT);
}

// Ends a wait: the count falls under the lock, then the stored result (when
// signalled) or the outcome is returned.
int32_t CSyncEvent::FinishWait(int32_t outcome) {
    {
        LockOrThrow(__LINE__);
        HeldLock held(m_lock);
        --m_waitCount;
    }
    return outcome == PUMP_SIGNALLED ? m_result.load() : outcome;
}

void CSyncEvent::Signal(int32_t result) {
    // The result goes in before the event is set, so a thread woken by this signal does not read
    // the older result.
    m_result.store(result);
    SetSignal();
}

void CSyncEvent::SetSignal() {
    {
        LockOrThrow(__LINE__);
        HeldLock held(m_lock);
        if (m_waitCount < 0)
            return;
    }
    m_signal->set();
}

void CSyncEvent::Reset() {
    LockOrThrow(__LINE__);
    HeldLock held(m_lock);
    // The events are cleared rather than replaced, so a thread still polling an
    // old descriptor never meets a closed one.
    m_signal->tryTake();
    m_timeout->tryTake();
    m_waitCount = 0;
}

bool CSyncEvent::IsWaiting() {
    return GetWaitCount() > 0;
}

int32_t CSyncEvent::GetWaitCount() {
    LockOrThrow(__LINE__);
    HeldLock held(m_lock);
    return m_waitCount;
}

void CSyncEvent::Describe() {
    int32_t count = 0;
    {
        LockOrThrow(__LINE__);
        HeldLock held(m_lock);
        // The count is copied out so that the lock is not held while the log line is written.
        count = m_waitCount;
    }
    VSM_LOG(LOG_LEVEL_VERBOSE, "Type=\"" << (m_type == MULTI ? "Multi" : "Single") << "\" Name=\""
                                         << m_name << "\" ID=\"" << m_id
                                         << "\" WaitCount=" << count);
}

int32_t CSyncEvent::PumpUntilSignalled(int32_t milliseconds) {
    CLogScope scope(LOG_SOURCE_UTIL, "CSyncEvent::PumpUntilSignalled");
    // A time-out left over from an earlier wait must not end this one.
    m_timeout->tryTake();
    // Without a limit (negative milliseconds) just the signal is watched.
    std::vector<int> watched{m_signal->descriptor()};
    if (milliseconds >= 0)
        watched.push_back(m_timeout->descriptor());
    return vsm::platform::pollUntil(
        vsm::platform::deadlineAfter(milliseconds),
        [&](int left) { return std::optional(vsm::platform::waitPumpingMessages(watched, left)); },
        [&](int ready) -> std::optional<int32_t> {
            if (ready != 0 && ready != -1 && ready != 1)
                return PUMP_FAILED;
            // The signal wins over a time-out that falls due at the same moment.
            if (m_signal->tryTake()) {
                m_timeout->tryTake();
                return PUMP_SIGNALLED;
            }
            // Running out of time sets the time-out event, which the next test takes at once, so
            // it ends the wait the same way as a call to OnTimeout.
            if (ready == -1)
                OnTimeout();
            if (m_timeout->tryTake())
                return PUMP_TIMEOUT;
            return std::nullopt; // another waiter took the signal
        });
}

void CSyncEvent::OnTimeout() {
    if (m_timeout)
        m_timeout->set();
}
