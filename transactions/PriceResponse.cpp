#include "transactions/PriceResponse.h"

#include "foundation/ServerMessageClassIds.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

void CPriceResponse::ReadSuccessBody(CStreamMessage* message) {
    m_cost = message->GetInt32Property("DeliveryCost");
    m_costText = message->GetStringProperty("DeliveryCostMsg");
}

void CPriceResponse::Execute() {
    if (IJMSEvents* sink = GetEventSink())
        sink->OnDeliveryPrice(m_cost, m_costText.c_str());
}

const CId& CPriceResponse::GetClassId() const {
    return CLSID_PRICE_RESPONSE;
}
