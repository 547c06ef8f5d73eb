#pragma once

#include "transactions/ServerTxn.h"

#include <memory>

class CServerCommunication;

// Subscribes the session's updates on the transaction thread, so that the
// server's answer is awaited there and never on the user-interface thread;
// the work queued after it runs once the server answered or the wait ended.
// Like a connect it sends no request of its own and takes no response.
class CSessionUpdatesTxn : public CServerTxn {
public:
    explicit CSessionUpdatesTxn(CServerCommunication& facade) : m_facade(facade) {}

    void SendRequest() override;
    bool ProcessResponse(CResponse* response) override;
    // Ends a wait for the server's answer under way; always true.
    bool Cancel() override;

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override { return nullptr; }
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}

private:
    CServerCommunication& m_facade;
};
