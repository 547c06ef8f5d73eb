/*
 * Writes a node id, a permission type and the permissions bytes into the outgoing message.
 */
#include "transactions/SetPermissionsRequest.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "transport/StreamMessage.h"

CSetPermissionsRequest::CSetPermissionsRequest(int32_t nodeId, int32_t permissionType,
                                               CPersistentMemoryBuffer* permissions)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_SET_PERMISSIONS_REQUEST), m_nodeId(nodeId),
      m_permissionType(permissionType), m_permissions(permissions) {}

void CSetPermissionsRequest::WriteMsgBody(CStreamMessage* message) {
    message->SetInt32Property("NodeId", m_nodeId);
    message->SetInt32Property("PermissionType", m_permissionType);
    // With a null or empty buffer the two properties still go out and no body is written; unlike
    // in the ownership request, no property states the size.
    if (m_permissions && m_permissions->GetSize() > 0)
        message->WriteBodyBytes(m_permissions->GetBuffer(),
                                static_cast<uint32_t>(m_permissions->GetSize()));
}
