#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <cstdint>
#include <string>
#include <vector>

// Creates a session in a project folder; the server answers with the join of
// the new session, which the response reports.
class CCreateSessionTxn : public CServerTxn {
public:
    // The custom session information is copied.
    CCreateSessionTxn(const std::string& name, int32_t parentId, int32_t sampleRate,
                      int32_t bitDepth, int32_t interleaving, uint32_t customInfoSize,
                      const void* customInfo);

    // Flushed from the queue (after a failover, a log-off): the caller hears
    // of it like a cancel.
    void Abandon() override { AbandonAsCancelled(); }

protected:
    // Never asked twice: a second ask could create a second one.
    int32_t MostUnansweredAsks() const override { return 1; }
    int32_t AnswerType() const override { return MSGTYPE_JOIN_SESSION_RESPONSE; }
    // Only the join of a session answers: one of no session created nothing.
    bool IsAnswer(const CResponse& response) const override;
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override;

private:
    std::string m_name;
    int32_t m_parentId;
    int32_t m_sampleRate;
    int32_t m_bitDepth;
    int32_t m_interleaving;
    std::vector<uint8_t> m_customInfo;
};
