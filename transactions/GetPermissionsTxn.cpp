/*
 * Fetches permissions with a single request built from the two stored numbers. Success needs no
 * work here, as the response delivers the buffer; a failure is reported as a code, if there is a
 * server communication.
 */
#include "transactions/GetPermissionsTxn.h"

#include "foundation/ErrorCodes.h"
#include "transactions/GetPermissionsRequest.h"
#include "transactions/Response.h"
#include "transport/IServerCommunication.h"

CGetPermissionsTxn::CGetPermissionsTxn(int32_t nodeId, int32_t permissionType)
    : m_nodeId(nodeId), m_permissionType(permissionType) {}

std::unique_ptr<CRequest> CGetPermissionsTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CGetPermissionsRequest>(m_nodeId, m_permissionType));
}

void CGetPermissionsTxn::DoFailed(CResponse* response) {
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnGetPermissionsFailed(FailureCode(response));
}
