#pragma once

#include "transactions/ServerTxn.h"

// Joins a session; expedited, it checks the rejoin after a reconnect.
class CJoinSessionTxn : public CServerTxn {
public:
    explicit CJoinSessionTxn(int32_t sessionId);

    // Flushed from the queue (after a failover, a log-off): the caller hears
    // of it like a cancel.
    void Abandon() override { AbandonAsCancelled(); }

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override {}
    void DoCancel() override;
    // A reconnect's rejoin that the server never answers fails the attempt:
    // asked again it would hold all work for ever with no word to the user.
    bool EndUnanswered() override;

private:
    int32_t m_sessionId;
};
