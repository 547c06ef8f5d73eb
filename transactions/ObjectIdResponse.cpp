/*
 * Takes two seeds from message properties and hands them to CId; executed before reading, it would
 * set both to 0.
 */
#include "transactions/ObjectIdResponse.h"

#include "foundation/Id.h"
#include "foundation/ServerMessageClassIds.h"
#include "transport/StreamMessage.h"

void CObjectIdResponse::ReadSuccessBody(CStreamMessage* message) {
    m_seed1 = message->GetInt32Property("Seed1");
    m_seed2 = message->GetInt32Property("Seed2");
}

void CObjectIdResponse::Execute() {
    // The cast keeps the bits: a property of -1 becomes the seed 4294967295.
    CId::SetSeed(static_cast<uint32_t>(m_seed1), static_cast<uint32_t>(m_seed2));
}

const CId& CObjectIdResponse::GetClassId() const {
    return CLSID_OBJECT_ID_RESPONSE;
}
