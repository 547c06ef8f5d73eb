#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

// Reads the permissions of a project folder or a session; the response hands
// the permissions buffer on.
class CGetPermissionsTxn : public CServerTxn {
public:
    CGetPermissionsTxn(int32_t nodeId, int32_t permissionType);

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    int32_t AnswerType() const override { return MSGTYPE_GET_PERMISSIONS_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override {}
    void DoCancel() override {}

private:
    int32_t m_nodeId;
    int32_t m_permissionType;
};
