#pragma once

#include "foundation/RecursiveLock.h"
#include "platform/Export.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vsm::platform {
class WaitableEvent;
}

// Lets one thread wait, with a time-out and optionally while its window messages
// keep flowing, until another thread signals it with a result. The signal is an
// auto-reset event: a signal given before anybody waits is kept for the next wait.
// The wait count is guarded by a lock taken with 30 s; when that lock cannot be
// taken the operation throws a pointer to a new CVsmNonFatalException (code
// 0x88040101, context "Acquire lock timeout") that the catcher deletes.
class VSM_EXPORT CSyncEvent {
public:
    static constexpr int32_t SINGLE = 0;
    static constexpr int32_t MULTI = 1;
    // Results of PumpUntilSignalled.
    static constexpr int32_t PUMP_SIGNALLED = 0;
    static constexpr int32_t PUMP_TIMEOUT = 258;
    static constexpr int32_t PUMP_FAILED = 128;
    // Results of the waits other than the stored result.
    static constexpr int32_t WAIT_TIMEOUT = 1;
    static constexpr int32_t WAIT_FAILED = 2;

    CSyncEvent(int32_t type, const char* name);
    virtual ~CSyncEvent();
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;

    // Registers the caller as waiting, then WaitForSignal.
    int32_t Wait(int32_t milliseconds);
#ifdef VSM_CONTROL_BUILD
    // With pumpMessages the wait runs the thread's window messages meanwhile.
    int32_t WaitForSignal(int32_t milliseconds, bool pumpMessages = false);
    // Registers like Wait, then waits running the thread's window messages.
    int32_t WaitPumpingMessages(int32_t milliseconds);
#else
    int32_t WaitForSignal(int32_t milliseconds);
#endif
    // Stores the result, then sets the signal.
    void Signal(int32_t result);
    void SetSignal();
    // Clears both events and the wait count; the stored result stays.
    void Reset();
    bool IsWaiting();
    // The threads registered as waiting.
    int32_t GetWaitCount();
    // One verbose log line describing the event.
    void Describe();

    // Waits for the signal up to milliseconds (-1: no limit), dispatching the
    // calling thread's messages meanwhile: PUMP_SIGNALLED, PUMP_TIMEOUT or
    // PUMP_FAILED. A wait that ends by signal leaves no time-out pending.
    int32_t PumpUntilSignalled(int32_t milliseconds);
    // Ends the current pumping wait as timed out.
    void OnTimeout();

    int32_t GetId() const {
        return m_id;
    }
    int32_t GetResult() const {
        return m_result.load();
    }

private:
    void LockOrThrow(int line);
    int32_t FinishWait(int32_t outcome);

    std::atomic<int32_t> m_result{0};
    int32_t m_type;
    CRecursiveLock m_lock;
    std::unique_ptr<vsm::platform::WaitableEvent> m_signal;
    std::unique_ptr<vsm::platform::WaitableEvent> m_timeout;
    int32_t m_waitCount = 0;
    int32_t m_id;
    std::string m_name;
};
