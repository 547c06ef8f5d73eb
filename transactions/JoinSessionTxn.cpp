#include "transactions/JoinSessionTxn.h"

#include "foundation/ErrorCodes.h"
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
    if (response)
        Fail(response->GetErrorCode(), response->GetReason().c_str());
    else
        Fail(VSM_E_UNKNOWN, "");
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
