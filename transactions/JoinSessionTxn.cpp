#include "transactions/JoinSessionTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/VsmSessionInfo.h"
#include "transactions/JoinSessionRequest.h"
#include "transactions/JoinSessionResponse.h"
#include "transactions/Response.h"
#include "transactions/TxnErrors.h"
#include "transport/IServerCommunication.h"

CJoinSessionTxn::CJoinSessionTxn(int32_t sessionId) : m_sessionId(sessionId) {}

std::unique_ptr<CRequest> CJoinSessionTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CJoinSessionRequest>(m_sessionId));
}

void CJoinSessionTxn::DoFailed(CResponse* response) {
    Fail(FailureCode(response), FailureReason(response).c_str());
}

bool CJoinSessionTxn::IsAnswer(const CResponse& response) const {
    const auto* join = dynamic_cast<const CJoinSessionResponse*>(&response);
    if (!join || !join->GetSessionInfo())
        return CServerTxn::IsAnswer(response);
    const int32_t answered = join->GetSessionInfo()->Data().sessionId;
    // A join takes only the session it asked for (none, when leaving):
    // taken, an answer for another would be joined in its place.
    if (!IsExpedited())
        return answered == m_sessionId;
    // A rejoin restores the session held: an answer for another one restored
    // nothing, and taken, the held session's work would go on as if it had.
    // An answer without a session says the server lost it, told elsewhere.
    return m_sessionId == 0 || answered == 0 || answered == m_sessionId;
}

void CJoinSessionTxn::OnResponse(CResponse* response) {
    if (dynamic_cast<CJoinSessionResponse*>(response))
        m_joinAnswered = true;
}

void CJoinSessionTxn::DoPassed() {
    if (!m_joinAnswered)
        Fail(VSM_E_UNREADABLE_SERVER_MESSAGE, "The server's answer to the join was not a join");
}

void CJoinSessionTxn::Fail(int32_t error, const char* reason) {
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    if (IsExpedited())
        communication->OnReconnectFailed(error);
    else
        communication->FireOnLoadSessionFailed(error, reason, m_sessionId);
}

bool CJoinSessionTxn::EndUnanswered() {
    if (IsCancelCalled() || IsDisconnected())
        return false;
    SetState(COMPLETE);
    Fail(VSM_E_CANNOT_CONNECT, "The server did not answer the join.");
    return true;
}

void CJoinSessionTxn::DoCancel() {
    if (IsExpedited())
        return;
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnLoadSessionFailed(VSM_S_TXN_CANCELLED, "Cancelled", m_sessionId);
}
