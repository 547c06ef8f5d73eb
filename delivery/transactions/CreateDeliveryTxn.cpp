#include "delivery/transactions/CreateDeliveryTxn.h"

#include "delivery/transactions/CreateDeliveryRequest.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/Status.h"
#include "transactions/JoinSessionResponse.h"
#include "transactions/ServerMsgType.h"
#include "transactions/TxnErrors.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"

CCreateDeliveryTxn::CCreateDeliveryTxn(int64_t size, int32_t recipients, int32_t cost,
                                       const std::string& message, const std::string& deliveryName,
                                       const std::string& ticket)
    : m_size(size), m_recipients(recipients), m_cost(cost), m_message(message),
      m_deliveryName(deliveryName), m_ticket(ticket) {}

std::unique_ptr<CRequest> CCreateDeliveryTxn::DoCreateNextRequest() {
    m_sent = true;
    return OnlyPart(std::make_unique<CCreateDeliveryRequest>(
        m_size, m_recipients, m_cost, m_message, m_deliveryName,
        CStatus::GetStatus()->GetSenderName(), m_ticket));
}

CServerTxn* CCreateDeliveryTxn::GetTxnToRequeue() {
    if (!m_sent)
        return this;
    CLogScope scope(LOG_SOURCE_SCOM, "CCreateDeliveryTxn::GetTxnToRequeue");
    VSM_LOG(LOG_LEVEL_ERROR, "No answer to the delivery creation; not sent again");
    SetState(COMPLETE);
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnCreateDeliveryFailed(VSM_E_UNKNOWN, kNoAnswerText, 0);
    return nullptr;
}

void CCreateDeliveryTxn::DoFailed(CResponse* response) {
    // Whoever cancelled it abandoned the send: a refusal after that, or the
    // refused cancel's answer, is told to no later delivery.
    if (IsCancelCalled())
        return;
    int32_t code = FailureCode(response);
    // An answer that could not be read leaves the creation unknown.
    std::string reason = code == VSM_E_UNREADABLE_SERVER_MESSAGE ? kNotCreatedText : "";
    int32_t value = 0;
    if (response) {
        reason = response->GetReason();
        // Only a changed price carries a value: the new price.
        if (code == static_cast<int32_t>(VSM_E_DELIVERY_COST)) {
            // One below nothing, of another kind or none is no price to
            // offer the user: accepted, it would send a cost the server
            // never named.
            auto* join = dynamic_cast<CJoinSessionResponse*>(response);
            if (join && join->NamesDeliveryCost()) {
                value = join->GetDeliveryCost();
            } else {
                code = static_cast<int32_t>(VSM_E_UNREADABLE_SERVER_MESSAGE);
                reason = kNoNewPriceText;
            }
        }
    }
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnCreateDeliveryFailed(code, reason.c_str(), value);
}

bool CCreateDeliveryTxn::ProcessCancelResponse(CResponse* response) {
    if (response->GetMsgType() == MSGTYPE_CANCEL_RESPONSE)
        return CServerTxn::ProcessCancelResponse(response);
    CLogScope scope(LOG_SOURCE_SCOM, "CCreateDeliveryTxn::ProcessCancelResponse");
    VSM_LOG(LOG_LEVEL_INFO, "The creation was cancelled; its answer is not taken");
    if (CTxnHandler* handler = GetTxnHandler())
        handler->SignalCancel(true);
    return true;
}
