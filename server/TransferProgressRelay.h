#pragma once

#include "platform/WithdrawableCalls.h"
#include "transactions/TransferProgress.h"

#include <cstdint>
#include <string>

class CProgressHandler;

// Hands what the file transfers report to the process's progress handler,
// from the transaction thread. Each call holds the handler for its length
// (one that a log-off drops meanwhile is made anew, as for every other user
// of the handler). Withdrawing returns only once no call through the relay is
// under way, so a handler let go of after it hears nothing more from here.
class CTransferProgressRelay final : public ITransferProgress {
public:
    // The process's relay, put in place of whatever the transfers report to.
    static void Install();
    // Takes the process's relay away again; a relay that is not installed is
    // left alone.
    static void Withdraw();

    CTransferProgressRelay() = default;
    CTransferProgressRelay(const CTransferProgressRelay&) = delete;
    CTransferProgressRelay& operator=(const CTransferProgressRelay&) = delete;

    // Calls reach the handler from Open until Close, which waits for those
    // under way (except the calling thread's own).
    void Open();
    void Close();

    void SetTaskStatus(int32_t task, const std::string& text) override;
    void AddAggregateWork(int32_t task, int64_t bytes, int32_t kind) override;
    void ResetTaskTimer(int32_t task) override;
    void SubmitReceiveWeight(float millisecondsPerByte) override;
    void RemoveTask(int32_t task) override;
    int32_t CreateIndeterminateTask(const std::string& text, int32_t priority, bool busy) override;
    void AddIndeterminateTask(int32_t task, const std::string& text, int32_t priority,
                              bool busy) override;
    void AddTimeTask(int32_t task, const std::string& status, const std::string& title,
                     int64_t total, int32_t priority) override;
    void SetTaskDone(int32_t task, int64_t done) override;

private:
    class Call;

    vsm::platform::WithdrawableCalls m_calls;
};
