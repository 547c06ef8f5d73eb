#pragma once

class CStreamMessage;

// While a delivery is received, the requests that reach the delivery carry the
// recipient's key text as "UserName" and "Ticket".
void WriteDeliveryTicket(CStreamMessage* message);
