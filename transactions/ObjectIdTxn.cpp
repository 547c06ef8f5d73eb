/*
 * Sends a single request and notes whether seeds came back. A refusal, a success without seeds and
 * a missing answer all end in Fail, which reports according to the kind of logon.
 */
#include "transactions/ObjectIdTxn.h"

#include "foundation/ErrorCodes.h"
#include "transactions/ObjectIdRequest.h"
#include "transactions/ObjectIdResponse.h"
#include "transactions/Response.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"

std::unique_ptr<CRequest> CObjectIdTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CObjectIdRequest>());
}

void CObjectIdTxn::OnResponse(CResponse* response) {
    if (dynamic_cast<CObjectIdResponse*>(response))
        m_seeded = true;
}

void CObjectIdTxn::DoPassed() {
    if (!m_seeded)
        Fail(VSM_E_UNREADABLE_SERVER_MESSAGE);
}

void CObjectIdTxn::DoFailed(CResponse* response) {
    Fail(FailureCode(response));
}

bool CObjectIdTxn::EndUnanswered() {
    // A transaction already cancelled or disconnected reports no connection failure from here.
    if (IsCancelCalled() || IsDisconnected())
        return false;
    SetState(COMPLETE);
    Fail(VSM_E_CANNOT_CONNECT);
    return true;
}

void CObjectIdTxn::Fail(int32_t error) {
    IServerCommunication* communication = ServerCommunication();
    // An expedited transaction reports a failed reconnect and returns before the flush, so this
    // path leaves the queued transactions in place.
    if (IsExpedited()) {
        if (communication)
            communication->OnReconnectFailed(error);
        return;
    }
    if (CTxnHandler* handler = TxnHandler())
        handler->FlushTxnQueues();
    if (communication)
        communication->FireOnLogonFailed(error);
}
