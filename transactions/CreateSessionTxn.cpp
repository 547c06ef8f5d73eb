/*
 * Turns a session creation into a single request and decides which response counts as its answer.
 * Failure and cancel are both reported as a failed session load with kNoSession, while passing
 * only calls ResetSessionCreation, because the join response reports the new session itself.
 */
#include "transactions/CreateSessionTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/VsmSessionInfo.h"
#include "transactions/CreateSessionRequest.h"
#include "transactions/JoinSessionResponse.h"
#include "transactions/Response.h"
#include "transactions/TxnErrors.h"
#include "transport/IServerCommunication.h"

namespace {

// A creation names no session yet.
constexpr int32_t kNoSession = -1;

} // namespace

CCreateSessionTxn::CCreateSessionTxn(const std::string& name, int32_t parentId, int32_t sampleRate,
                                     int32_t bitDepth, int32_t interleaving,
                                     uint32_t customInfoSize, const void* customInfo)
    : m_name(name), m_parentId(parentId), m_sampleRate(sampleRate), m_bitDepth(bitDepth),
      m_interleaving(interleaving) {
    // A null pointer or a size of 0 leaves the vector empty, and the request then announces 0
    // bytes. The copy lets the caller release its buffer once the constructor returns.
    if (customInfo && customInfoSize > 0) {
        const auto* bytes = static_cast<const uint8_t*>(customInfo);
        m_customInfo.assign(bytes, bytes + customInfoSize);
    }
}

std::unique_ptr<CRequest> CCreateSessionTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CCreateSessionRequest>(
        m_name, m_parentId, m_sampleRate, m_bitDepth, m_interleaving, m_customInfo));
}

bool CCreateSessionTxn::IsAnswer(const CResponse& response) const {
    const auto* join = dynamic_cast<const CJoinSessionResponse*>(&response);
    // Each test guards the next: the response must be a join, must carry session information, and
    // must have a positive id, so 0 is refused and 1 accepted.
    return join && join->GetSessionInfo() && join->GetSessionInfo()->Data().sessionId > 0;
}

void CCreateSessionTxn::DoFailed(CResponse* response) {
    // The reason's text is a temporary that lives only until this call returns.
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnLoadSessionFailed(FailureCode(response),
                                               FailureReason(response).c_str(), kNoSession);
}

void CCreateSessionTxn::DoPassed() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->ResetSessionCreation();
}

void CCreateSessionTxn::DoCancel() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnLoadSessionFailed(VSM_S_TXN_CANCELLED, "Cancelled", kNoSession);
}
