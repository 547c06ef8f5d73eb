#include "server/TransferProgressRelay.h"

#include "progress/ProgressHandler.h"

#include <memory>

namespace {

// Calls through a relay the current thread is inside of: a handler's status
// text may run the shell's work on this thread, which must not wait for itself.
thread_local int t_callsHere = 0;

CTransferProgressRelay& ProcessRelay() {
    static CTransferProgressRelay relay;
    return relay;
}

} // namespace

// One call through the relay: the handler it reaches, or none once the relay
// is closed.
class CTransferProgressRelay::Call {
public:
    explicit Call(CTransferProgressRelay& relay) : m_relay(relay) {
        {
            std::lock_guard lock(m_relay.m_mutex);
            if (!m_relay.m_open)
                return;
            ++m_relay.m_calls;
            ++t_callsHere;
            m_counted = true;
        }
        m_handler = CProgressHandler::Acquire();
    }
    ~Call() {
        m_handler.reset();
        if (!m_counted)
            return;
        std::lock_guard lock(m_relay.m_mutex);
        --t_callsHere;
        if (--m_relay.m_calls == 0)
            m_relay.m_idle.notify_all();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    CProgressHandler* operator->() const { return m_handler.get(); }
    explicit operator bool() const { return m_handler != nullptr; }

private:
    CTransferProgressRelay& m_relay;
    bool m_counted = false;
    std::shared_ptr<CProgressHandler> m_handler;
};

void CTransferProgressRelay::Install() {
    ProcessRelay().Open();
    SetTransferProgress(&ProcessRelay());
}

void CTransferProgressRelay::Withdraw() {
    if (GetTransferProgress() == &ProcessRelay())
        SetTransferProgress(nullptr);
    ProcessRelay().Close();
}

void CTransferProgressRelay::Open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
}

void CTransferProgressRelay::Close() {
    std::unique_lock lock(m_mutex);
    m_open = false;
    m_idle.wait(lock, [this] { return m_calls == t_callsHere; });
}

void CTransferProgressRelay::SetTaskStatus(int32_t task, const std::string& text) {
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
