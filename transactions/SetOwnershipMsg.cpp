/*
 * Turns a server message about changed ownership into an event: Initialize reads the new owner and
 * the body, Execute hands both to the sink.
 */
#include "transactions/SetOwnershipMsg.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/ServerMessageClassIds.h"
#include "transactions/OwnershipBody.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/StreamMessage.h"

CSetOwnershipMsg::CSetOwnershipMsg() : CServerMessage(MSGTYPE_SET_OWNERSHIP_MSG) {}

// Defined here because the unique_ptr can only delete the buffer where its type is complete.
CSetOwnershipMsg::~CSetOwnershipMsg() = default;

void CSetOwnershipMsg::Initialize(CMessage* message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    if (!stream)
        return;
    m_newOwner = stream->GetInt32Property("NewOwnerId");
    m_ownership = ReadOwnershipBody(*stream);
}

void CSetOwnershipMsg::Execute() {
    // The sink gets a bare pointer; the message still owns the buffer.
    if (IJMSEvents* sink = GetEventSink())
        sink->OnSetOwnership(m_ownership.get(), m_newOwner);
}

const CId& CSetOwnershipMsg::GetClassId() const {
    return CLSID_SET_OWNERSHIP_MSG;
}
