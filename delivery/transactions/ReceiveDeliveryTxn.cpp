#include "delivery/transactions/ReceiveDeliveryTxn.h"

#include "delivery/state/DeliveryKeys.h"
#include "delivery/transactions/ReceiveDeliveryRequest.h"
#include "foundation/ErrorCodes.h"
#include "transactions/JoinSessionResponse.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"

#include <cstring>

namespace {
constexpr int32_t kLoggedOnState = 6;
} // namespace

CReceiveDeliveryTxn::CReceiveDeliveryTxn(const std::string& recipientPart)
    : m_recipientPart(recipientPart) {}

CReceiveDeliveryTxn::~CReceiveDeliveryTxn() {
    explicit_bzero(m_recipientPart.data(), m_recipientPart.size());
}

std::unique_ptr<CRequest> CReceiveDeliveryTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CReceiveDeliveryRequest>(m_recipientPart));
}

void CReceiveDeliveryTxn::DoFailed(CResponse* response) {
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    // A success of another kind says nothing of the key.
    if (!response) {
        const int32_t code = FailureCode(response);
        if (IsExpedited())
            communication->OnReconnectFailed(code);
        else
            communication->FireOnLogonFailed(code);
        return;
    }
    // Whatever the server's code: the key opens no delivery.
    communication->FireOnLogonFailed(VSM_E_INVALID_DELIVERY_TICKET);
}

bool CReceiveDeliveryTxn::EndUnanswered() {
    if (IsCancelCalled() || IsDisconnected())
        return false;
    SetState(COMPLETE);
    // No answer says nothing of the key.
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnLogonFailed(VSM_E_CANNOT_CONNECT);
    return true;
}

void CReceiveDeliveryTxn::OnResponse(CResponse* response) {
    // Once cancelled, the cancel's answer (or one of another type) reaches
    // here too: only the delivery's details log on.
    if (!IsAnswer(*response))
        return;
    // The key opened the delivery: in receive mode that is the logon, and the
    // facade must count as logged on before the delivery's details execute,
    // as they go on to ask for the spool.
    if (IServerCommunication* communication = ServerCommunication())
        communication->SetConnectionState(kLoggedOnState);
}

void CReceiveDeliveryTxn::DoPassed() {
    if (CMessageManager* manager = GetMessageManager())
        manager->StartPingThread();
}
