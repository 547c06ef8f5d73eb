#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

// Joins a session; expedited, it checks the rejoin after a reconnect.
class CJoinSessionTxn : public CServerTxn {
public:
    explicit CJoinSessionTxn(int32_t sessionId);

    // Flushed from the queue (after a failover, a log-off): the caller hears
    // of it like a cancel.
    void Abandon() override { AbandonAsCancelled(); }

protected:
    // Another kind of success is not carried out (a login's would log on).
    int32_t AnswerType() const override { return MSGTYPE_JOIN_SESSION_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    // The last answer was not a join's: nothing was joined, and the join (or
    // the reconnect's attempt) fails.
    void DoPassed() override;
    void DoCancel() override;
    void OnResponse(CResponse* response) override;
    // A join or a rejoin takes only the session it asked for.
    bool IsAnswer(const CResponse& response) const override;
    // A join the server never answers fails (a reconnect's rejoin fails the
    // attempt): asked again it could wait for ever, a rejoin with all work
    // held behind it, with no word to the user.
    bool EndUnanswered() override;

private:
    void Fail(int32_t error, const char* reason);

    int32_t m_sessionId;
    bool m_joinAnswered = false;
};
