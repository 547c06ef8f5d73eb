#pragma once

#include "transactions/ServerTxn.h"

#include <future>
#include <memory>

namespace vsm::test {

// Holds the handler's thread until released, so that what is queued behind it
// has not run; one already released ends at once. Several may share one gate.
class GateTxn : public CServerTxn {
public:
    explicit GateTxn(std::shared_future<void> open) : m_open(std::move(open)) {}
    void SendRequest() override {
        m_open.wait();
        SetState(COMPLETE);
    }

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override { return nullptr; }
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}

private:
    std::shared_future<void> m_open;
};

} // namespace vsm::test
