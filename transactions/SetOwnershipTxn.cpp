/*
 * Keeps one ownership buffer for the whole transaction: the request borrows it, and DoPassed hands
 * it to the communication object with the new owner.
 */
#include "transactions/SetOwnershipTxn.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "transactions/SetOwnershipRequest.h"
#include "transport/IServerCommunication.h"

CSetOwnershipTxn::CSetOwnershipTxn(std::unique_ptr<CPersistentMemoryBuffer> ownership,
                                   int32_t newOwner)
    : m_ownership(std::move(ownership)), m_newOwner(newOwner) {}

CSetOwnershipTxn::~CSetOwnershipTxn() = default;

std::unique_ptr<CRequest> CSetOwnershipTxn::DoCreateNextRequest() {
    // The request holds a bare pointer into this transaction, so it must not be written after the
    // transaction is gone.
    return OnlyPart(std::make_unique<CSetOwnershipRequest>(m_ownership.get(), m_newOwner));
}

void CSetOwnershipTxn::DoPassed() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->OnSetOwnership(m_ownership.get(), m_newOwner);
}
