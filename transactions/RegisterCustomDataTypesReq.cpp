/*
 * Sends the type's id to the system request queue, as text in the message body rather than as a
 * property.
 */
#include "transactions/RegisterCustomDataTypesReq.h"

#include "transport/StreamMessage.h"

CRegisterCustomDataTypesReq::CRegisterCustomDataTypesReq(const CId& typeId)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_REGISTER_CUSTOM_DATA_TYPES), m_typeId(typeId) {}

void CRegisterCustomDataTypesReq::WriteMsgBody(CStreamMessage* message) {
    message->WriteBodyString(m_typeId.ToString());
}
