#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <memory>

class CPersistentMemoryBuffer;

// Writes the permissions of a project folder or a session.
class CSetPermissionsTxn : public CServerTxn {
public:
    // The buffer is copied, so the caller's may go at once.
    CSetPermissionsTxn(int32_t nodeId, int32_t permissionType,
                       const CPersistentMemoryBuffer& permissions);
    ~CSetPermissionsTxn() override;

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    int32_t AnswerType() const override { return MSGTYPE_SET_PERMISSIONS_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override {}
    void DoCancel() override {}

private:
    int32_t m_nodeId;
    int32_t m_permissionType;
    std::unique_ptr<CPersistentMemoryBuffer> m_permissions;
};
