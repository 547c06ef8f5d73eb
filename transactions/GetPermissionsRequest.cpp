/*
 * Puts the node id and the permission type on the system queue's message as named properties, and
 * writes nothing into the body itself.
 */
#include "transactions/GetPermissionsRequest.h"

#include "transport/StreamMessage.h"

CGetPermissionsRequest::CGetPermissionsRequest(int32_t nodeId, int32_t permissionType)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_GET_PERMISSIONS_REQUEST), m_nodeId(nodeId),
      m_permissionType(permissionType) {}

void CGetPermissionsRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt32Property("NodeId", m_nodeId);
    message->SetInt32Property("PermissionType", m_permissionType);
}
