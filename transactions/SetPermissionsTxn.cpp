/*
 * Keeps its own copy of the permissions, makes the request from it and reports a failure by its
 * code. Success adds nothing here, since the response's Execute passes on the server's text.
 */
#include "transactions/SetPermissionsTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "transactions/Response.h"
#include "transactions/SetPermissionsRequest.h"
#include "transport/IServerCommunication.h"

CSetPermissionsTxn::CSetPermissionsTxn(int32_t nodeId, int32_t permissionType,
                                       const CPersistentMemoryBuffer& permissions)
    : m_nodeId(nodeId), m_permissionType(permissionType),
      m_permissions(std::make_unique<CPersistentMemoryBuffer>(permissions)) {}

CSetPermissionsTxn::~CSetPermissionsTxn() = default;

std::unique_ptr<CRequest> CSetPermissionsTxn::DoCreateNextRequest() {
    // The request only borrows the copy, so this transaction must outlive it.
    return OnlyPart(
        std::make_unique<CSetPermissionsRequest>(m_nodeId, m_permissionType, m_permissions.get()));
}

void CSetPermissionsTxn::DoFailed(CResponse* response) {
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnSetPermissionsFailed(FailureCode(response));
}
