/*
 * Writes the encryption key and the session it belongs to as message properties.
 */
#include "transactions/SetEncryptionKeyRequest.h"

#include "persistence/Status.h"
#include "transport/StreamMessage.h"

CSetEncryptionKeyRequest::CSetEncryptionKeyRequest(const std::string& key)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_SET_ENCRYPTION_KEY_REQUEST), m_key(key) {}

void CSetEncryptionKeyRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetStringProperty("Key", m_key);
    // The session id is read when the message is written, not when the request is made.
    message->SetInt32Property("SessionId", CStatus::GetStatus()->GetSessionId());
}
