#pragma once

#include "delivery/transactions/ReceiveDeliveryRequest.h"

#include <string>

// The receipt: sent once the delivery is unpacked.
class CDeliveryCompleteRequest : public CReceiveDeliveryRequest {
public:
    explicit CDeliveryCompleteRequest(const std::string& recipientPart)
        : CReceiveDeliveryRequest(MSGTYPE_DELIVERY_COMPLETE_REQUEST, recipientPart) {}
};
