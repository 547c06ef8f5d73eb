/*
 * Sends one price request and turns a failure, a success that is no price, or silence into a
 * refusal to the host. A price only sets m_priced here, which DoPassed checks, so OnResponse has
 * to run first.
 */
#include "delivery/transactions/PriceDeliveryTxn.h"

#include "delivery/transactions/IDeliveryTxnHost.h"
#include "delivery/transactions/PriceRequest.h"
#include "foundation/ErrorCodes.h"
#include "transactions/PriceResponse.h"
#include "transactions/Response.h"

CPriceDeliveryTxn::CPriceDeliveryTxn(int64_t size, int32_t recipients)
    : m_size(size), m_recipients(recipients) {}

std::unique_ptr<CRequest> CPriceDeliveryTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CPriceRequest>(m_size, m_recipients));
}

void CPriceDeliveryTxn::DoFailed(CResponse* response) {
    Refuse(FailureCode(response), FailureReason(response));
}

void CPriceDeliveryTxn::OnResponse(CResponse* response) {
    if (auto* price = dynamic_cast<CPriceResponse*>(response); price && price->IsPrice())
        m_priced = true;
}

void CPriceDeliveryTxn::DoPassed() {
    if (!m_priced)
        Refuse(VSM_E_UNREADABLE_SERVER_MESSAGE, "The server's answer is not a price");
}

bool CPriceDeliveryTxn::EndUnanswered() {
    // After a cancel or a disconnect silence is no refusal: the host is told nothing and the state
    // stays as it is.
    if (IsCancelCalled() || IsDisconnected())
        return false;
    // Set before the refusal, so that the host is called with the transaction already complete.
    SetState(COMPLETE);
    Refuse(VSM_E_CANNOT_CONNECT, "The server did not answer");
    return true;
}

void CPriceDeliveryTxn::Refuse(int32_t code, const std::string& reason) {
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->OnPriceRefused(code, reason);
}
