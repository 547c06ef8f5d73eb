#pragma once

#include "transactions/ServerTxn.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Opens the message manager's connection to the collaboration server. It sends
// no request and waits for no response: the connect happens inside
// SendRequest. Normal connects report to the logon, expedited ones to the
// reconnect.
class CConnectTxn : public CServerTxn {
public:
    CConnectTxn(const std::string& host, uint16_t port);

    void SendRequest() override;
    bool ProcessResponse(CResponse* response) override;
    // Disconnects the message manager (which aborts a connect under way) and
    // tells the handler the cancel is done; false once the connect is being
    // told of, too late to cancel.
    bool Cancel() override;

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override { return nullptr; }
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override {}

private:
    // The message manager's result; exceptions become 0x84140100.
    int32_t Connect();
    // Ends a connect cancelled before it ran, telling the handler.
    bool EndIfCancelled();
    // Decides, once connected, between telling of it and a cancel that
    // came first: whichever takes the lock first wins.
    bool DecidePassed();

    std::string m_host;
    uint16_t m_port;
    // Run by the handler: a cancel from now on ends at once.
    std::atomic<bool> m_running{false};
    std::mutex m_decisionMutex;
    bool m_passed = false; // under m_decisionMutex
};
