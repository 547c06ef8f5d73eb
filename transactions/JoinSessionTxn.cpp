#include "transactions/JoinSessionTxn.h"

#include "foundation/ErrorCodes.h"
#include "transactions/JoinSessionRequest.h"
#include "transactions/Response.h"
#include "transactions/TxnErrors.h"
#include "transport/IServerCommunication.h"

CJoinSessionTxn::CJoinSessionTxn(int32_t sessionId) : m_sessionId(sessionId) {}

std::unique_ptr<CRequest> CJoinSessionTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CJoinSessionRequest>(m_sessionId));
}

void CJoinSessionTxn::DoFailed(CResponse* response) {
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    if (IsExpedited())
        communication->OnReconnectFailed(response ? response->GetErrorCode() : VSM_E_UNKNOWN);
    else
        communication->FireOnLoadSessionFailed(response ? response->GetErrorCode() : VSM_E_UNKNOWN,
                                               response ? response->GetReason().c_str() : "",
                                               m_sessionId);
}

bool CJoinSessionTxn::EndUnanswered() {
    if (!IsExpedited() || IsCancelCalled() || IsDisconnected())
        return false;
    SetState(COMPLETE);
    if (IServerCommunication* communication = ServerCommunication())
        communication->OnReconnectFailed(VSM_E_CANNOT_CONNECT);
    return true;
}

void CJoinSessionTxn::DoCancel() {
    if (IsExpedited())
        return;
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnLoadSessionFailed(VSM_S_TXN_CANCELLED, "Cancelled", m_sessionId);
}
