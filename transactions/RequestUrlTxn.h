#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

// Asks for a web address about a node; the response hands it on. Failures are
// not reported.
class CRequestUrlTxn : public CServerTxn {
public:
    CRequestUrlTxn(int32_t nodeId, int32_t urlType);

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    int32_t AnswerType() const override { return MSGTYPE_REQUEST_URL_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}

private:
    int32_t m_nodeId;
    int32_t m_urlType;
};
