#pragma once

#include "transactions/ServerTxn.h"

// Fetches the seeds of new object identifiers; the response stores them.
class CObjectIdTxn : public CServerTxn {
public:
    CObjectIdTxn() = default;

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    // A refusal during a normal logon deletes every queued transaction (the
    // login behind it included) before the logon failure is reported.
    void DoFailed(CResponse* response) override;
    void DoPassed() override {}
    void DoCancel() override {}
};
