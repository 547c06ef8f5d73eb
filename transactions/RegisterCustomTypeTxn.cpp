/*
 * Registers one type id through a single request, keeping the server communication's pending set
 * in step with the outcome. DoStart adds the id; DoFailed and DoCancel take it out, while success
 * leaves it there because DoPassed does nothing.
 */
#include "transactions/RegisterCustomTypeTxn.h"

#include "foundation/ErrorCodes.h"
#include "transactions/RegisterCustomDataTypesReq.h"
#include "transactions/Response.h"
#include "transport/IServerCommunication.h"

CRegisterCustomTypeTxn::CRegisterCustomTypeTxn(const CId& typeId) : m_typeId(typeId) {}

void CRegisterCustomTypeTxn::DoStart() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->AddPendingCustomType(m_typeId);
}

std::unique_ptr<CRequest> CRegisterCustomTypeTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CRegisterCustomDataTypesReq>(m_typeId));
}

void CRegisterCustomTypeTxn::DoFailed(CResponse* response) {
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    communication->RemovePendingCustomType(m_typeId);
    // Only an expedited registration reports its failure as a failed reconnect; an ordinary one
    // just leaves the set.
    if (IsExpedited())
        communication->OnReconnectFailed(FailureCode(response));
}

void CRegisterCustomTypeTxn::DoCancel() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->RemovePendingCustomType(m_typeId);
}
