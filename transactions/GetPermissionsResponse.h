#pragma once

#include "transactions/Response.h"

#include <memory>

class CPersistentMemoryBuffer;

// The permissions of a project folder or a session, copied into a buffer in
// the encoding the server sent; Execute hands the buffer on.
//
//   owner name (string)
//   user count U, then U times: level (int32), name (string), flag (1 byte)
//   group count G, then G times: level (int32), name (string), flag (1 byte)
class CGetPermissionsResponse : public CResponse {
public:
    CGetPermissionsResponse();
    ~CGetPermissionsResponse() override;

    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

    CPersistentMemoryBuffer* GetPermissions() const { return m_permissions.get(); }

private:
    std::unique_ptr<CPersistentMemoryBuffer> m_permissions;
};
