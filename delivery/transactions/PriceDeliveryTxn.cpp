#include "delivery/transactions/PriceDeliveryTxn.h"

#include "delivery/transactions/IDeliveryTxnHost.h"
#include "delivery/transactions/PriceRequest.h"
#include "foundation/ErrorCodes.h"
#include "transactions/Response.h"

CPriceDeliveryTxn::CPriceDeliveryTxn(int64_t size, int32_t recipients)
    : m_size(size), m_recipients(recipients) {}

std::unique_ptr<CRequest> CPriceDeliveryTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CPriceRequest>(m_size, m_recipients));
}

void CPriceDeliveryTxn::DoFailed(CResponse* response) {
    IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance();
    if (!host)
        return;
    host->OnPriceRefused(response ? response->GetErrorCode() : static_cast<int32_t>(VSM_E_UNKNOWN),
                         response ? response->GetReason() : std::string());
}
