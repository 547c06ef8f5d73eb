#pragma once

#include "transactions/ServerTxn.h"

// Asks for a web address about a node; the response hands it on. Failures are
// not reported.
class CRequestUrlTxn : public CServerTxn {
public:
    CRequestUrlTxn(int32_t nodeId, int32_t urlType);

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}

private:
    int32_t m_nodeId;
    int32_t m_urlType;
};
