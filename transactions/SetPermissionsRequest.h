#pragma once

#include "transactions/Request.h"

class CPersistentMemoryBuffer;

// Sets the permissions of a project folder or a session; the body is the
// permissions buffer as the dialog wrote it.
class CSetPermissionsRequest : public CRequest {
public:
    // The buffer stays the caller's.
    CSetPermissionsRequest(int32_t nodeId, int32_t permissionType,
                           CPersistentMemoryBuffer* permissions);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    int32_t m_nodeId;
    int32_t m_permissionType;
    CPersistentMemoryBuffer* m_permissions;
};
