/*
 * Writes the new owner's id, the body's size and the ownership bytes into the outgoing message.
 */
#include "transactions/SetOwnershipRequest.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "transport/StreamMessage.h"

CSetOwnershipRequest::CSetOwnershipRequest(CPersistentMemoryBuffer* ownership, int32_t newOwner)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_SET_OWNERSHIP_REQUEST), m_ownership(ownership),
      m_newOwner(newOwner) {}

void CSetOwnershipRequest::WriteMsgBody(CStreamMessage* message) {
    // A null buffer counts as size 0: BodySize still goes out, but no body bytes are written.
    const int32_t size = m_ownership ? m_ownership->GetSize() : 0;
    message->SetInt32Property("NewOwnerId", m_newOwner);
    message->SetInt32Property("BodySize", size);
    if (size > 0)
        message->WriteBodyBytes(m_ownership->GetBuffer(), static_cast<uint32_t>(size));
}
