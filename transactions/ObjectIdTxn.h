#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

// Fetches the seeds of new object identifiers; the response stores them.
class CObjectIdTxn : public CServerTxn {
public:
    CObjectIdTxn() = default;

protected:
    // Another kind of success is not carried out (a login's would log on).
    int32_t AnswerType() const override { return MSGTYPE_OBJECT_ID_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    // A refusal during a normal logon deletes every queued transaction (the
    // login behind it included) before the logon failure is reported.
    void DoFailed(CResponse* response) override;
    // Another kind of success stores no seeds: the logon fails as on a
    // refusal, saying the answer cannot be read.
    void OnResponse(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override {}
    // A step of the logon: unanswered, it fails the logon as a refusal does.
    bool EndUnanswered() override;

private:
    void Fail(int32_t error);

    bool m_seeded = false;
};
