#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <memory>

class CPersistentMemoryBuffer;

// Gives objects a new owner. Nothing in the application starts one yet.
class CSetOwnershipTxn : public CServerTxn {
public:
    // Takes the ownership body over.
    CSetOwnershipTxn(std::unique_ptr<CPersistentMemoryBuffer> ownership, int32_t newOwner);
    ~CSetOwnershipTxn() override;

    // Ownership changes may take the server long.
    int GetTimeoutSeconds() override { return kTimeoutSeconds; }

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    int32_t AnswerType() const override { return MSGTYPE_SET_OWNERSHIP_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse*) override {}
    void DoPassed() override;
    void DoCancel() override {}

private:
    static constexpr int kTimeoutSeconds = 480;

    std::unique_ptr<CPersistentMemoryBuffer> m_ownership;
    int32_t m_newOwner;
};
