/*
 * Forwards transfer progress to the process's handler through a gate that can be closed. Each
 * report builds a short-lived Call, which enters the gate and then acquires the handler; if either
 * fails, the report is dropped. Install and Withdraw work on one shared relay and pair the gate
 * with the pointer through which transfers find it.
 */
#include "server/TransferProgressRelay.h"

#include "progress/ProgressHandler.h"

#include <memory>

namespace {

CTransferProgressRelay& ProcessRelay() {
    static CTransferProgressRelay relay;
    return relay;
}

} // namespace

// One call through the relay: the handler it reaches, or none once the relay
// is closed. A handler's status text may run the shell's work on this thread,
// which closes the relay from inside the call without waiting for itself.
class CTransferProgressRelay::Call {
public:
    // The handler is acquired only after the gate let the call in, so a closed relay never touches
    // it.
    explicit Call(CTransferProgressRelay& relay) : m_entered(relay.m_calls) {
        if (m_entered)
            m_handler = CProgressHandler::Acquire();
    }

    // Valid only after the bool test: the pointer is null when the relay is closed or no handler
    // was acquired.
    CProgressHandler* operator->() const { return m_handler.get(); }
    explicit operator bool() const { return m_handler != nullptr; }

private:
    // Declared first: the handler is let go of before the call ends.
    const vsm::platform::WithdrawableCalls::Call m_entered;
    std::shared_ptr<CProgressHandler> m_handler;
};

void CTransferProgressRelay::Install() {
    // Opened before it is published, so that the first report to arrive is not dropped.
    ProcessRelay().Open();
    SetTransferProgress(&ProcessRelay());
}

void CTransferProgressRelay::Withdraw() {
    // Cleared only if it still points here, so a receiver installed by someone else stays in
    // place.
    if (GetTransferProgress() == &ProcessRelay())
        SetTransferProgress(nullptr);
    // Closing comes after the pointer is cleared: a transfer that fetched the pointer earlier may
    // still call in, and is either waited for or turned away.
    ProcessRelay().Close();
}

void CTransferProgressRelay::Open() {
    m_calls.open();
}

void CTransferProgressRelay::Close() {
    m_calls.withdraw();
}

void CTransferProgressRelay::SetTaskStatus(int32_t task, const std::string& text) {
    // The Call lives until the end of the if statement, so the gate and the handler are held
    // throughout the forwarded call. The other reports follow the same pattern.
    if (Call handler{*this})
        handler->SetTaskStatus(task, text);
}

void CTransferProgressRelay::AddAggregateWork(int32_t task, int64_t bytes, int32_t kind) {
    if (Call handler{*this})
        handler->AddAggregateWork(task, bytes, kind);
}

void CTransferProgressRelay::ResetTaskTimer(int32_t task) {
    if (Call handler{*this})
        handler->ResetTaskTimer(task);
}

void CTransferProgressRelay::SubmitReceiveWeight(float millisecondsPerByte) {
    if (Call handler{*this})
        handler->SubmitReceiveWeight(millisecondsPerByte);
}

void CTransferProgressRelay::RemoveTask(int32_t task) {
    if (Call handler{*this})
        handler->RemoveTask(task);
}

int32_t CTransferProgressRelay::CreateIndeterminateTask(const std::string& text, int32_t priority,
                                                        bool busy) {
    if (Call handler{*this})
        return handler->CreateIndeterminateTask(text, priority, busy, nullptr);
    // With no handler reached no task is created, and the caller gets 0 as the task number.
    return 0;
}

void CTransferProgressRelay::AddIndeterminateTask(int32_t task, const std::string& text,
                                                  int32_t priority, bool busy) {
    if (Call handler{*this})
        handler->AddIndeterminateTask(task, text, priority, busy, nullptr);
}

void CTransferProgressRelay::AddTimeTask(int32_t task, const std::string& status,
                                         const std::string& title, int64_t total,
                                         int32_t priority) {
    if (Call handler{*this})
        handler->AddTimeTask(task, status, title, total, priority, nullptr);
}

void CTransferProgressRelay::SetTaskDone(int32_t task, int64_t done) {
    if (Call handler{*this})
        handler->SetTaskDone(task, done);
}
