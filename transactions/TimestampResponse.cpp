/*
 * Keeps the timestamp of a successful answer for GetTimestamp to return; executing the response
 * does nothing.
 */
#include "transactions/TimestampResponse.h"

#include "foundation/ServerMessageClassIds.h"
#include "transport/StreamMessage.h"

void CTimestampResponse::ReadSuccessBody(CStreamMessage* message) {
    m_timestamp = message->GetStringProperty("Timestamp");
}

const CId& CTimestampResponse::GetClassId() const {
    return CLSID_TIMESTAMP_RESPONSE;
}
