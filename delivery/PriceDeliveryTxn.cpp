/*
 * Builds the price request from the size and recipient count stored at construction, passed
 * through OnlyPart.
 */
#include "delivery/PriceDeliveryTxn.h"

#include "delivery/PriceRequest.h"

CPriceDeliveryTxn::CPriceDeliveryTxn(int64_t size, int32_t recipients)
    : m_size(size), m_recipients(recipients) {}

std::unique_ptr<CRequest> CPriceDeliveryTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CPriceRequest>(m_size, m_recipients));
}
