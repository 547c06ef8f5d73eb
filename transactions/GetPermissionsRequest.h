#pragma once

#include "transactions/Request.h"

// Asks for the permissions of a project folder or a session.
class CGetPermissionsRequest : public CRequest {
public:
    CGetPermissionsRequest(int32_t nodeId, int32_t permissionType);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    int32_t m_nodeId;
    int32_t m_permissionType;
};
