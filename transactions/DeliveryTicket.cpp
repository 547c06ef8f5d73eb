/*
 * Adds the two ticket properties in delivery-receiving mode and otherwise leaves the message
 * untouched, so callers need no mode test.
 */
#include "transactions/DeliveryTicket.h"

#include "persistence/Status.h"
#include "transport/StreamMessage.h"

void WriteDeliveryTicket(CStreamMessage* message) {
    CStatus* status = CStatus::GetStatus();
    if (status->GetMode() != APP_MODE_RECEIVE_DELIVERY)
        return;
    const std::string key = status->GetUserName();
    message->SetStringProperty("UserName", key);
    message->SetStringProperty("Ticket", key);
}
