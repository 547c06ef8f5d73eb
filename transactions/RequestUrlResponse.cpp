/*
 * Copies the address out of a successful answer, then passes it to the event sink on Execute.
 */
#include "transactions/RequestUrlResponse.h"

#include "foundation/ServerMessageClassIds.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

void CRequestUrlResponse::ReadSuccessBody(CStreamMessage* message) {
    m_url = message->GetStringProperty("Url");
}

void CRequestUrlResponse::Execute() {
    // Without a sink the address is dropped silently.
    if (IJMSEvents* sink = GetEventSink())
        sink->OnUrlReceived(m_url.c_str());
}

const CId& CRequestUrlResponse::GetClassId() const {
    return CLSID_REQUEST_URL_RESPONSE;
}
