#include "transactions/PriceResponse.h"

#include "foundation/ServerMessageClassIds.h"
#include "transport/IJMSEvents.h"
#include "transport/MessageProperty.h"
#include "transport/StreamMessage.h"

void CPriceResponse::ReadSuccessBody(CStreamMessage* message) {
    // Read as 0, a cost of another kind or none would send the delivery
    // free of a charge the server never named.
    m_isPrice = dynamic_cast<const Int32Property*>(message->GetProperty("DeliveryCost")) &&
                message->GetInt32Property("DeliveryCost") >= 0;
    m_cost = message->GetInt32Property("DeliveryCost");
    m_costText = message->GetStringProperty("DeliveryCostMsg");
}

void CPriceResponse::Execute() {
    if (!m_isPrice)
        return;
    if (IJMSEvents* sink = GetEventSink())
        sink->OnDeliveryPrice(m_cost, m_costText.c_str());
}

const CId& CPriceResponse::GetClassId() const {
    return CLSID_PRICE_RESPONSE;
}
