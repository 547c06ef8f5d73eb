#pragma once

#include "foundation/Id.h"
#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

// Registers a custom data type. The server communication's set of custom types
// holds the type from the moment the registration starts; a failed or
// cancelled registration takes it out again.
class CRegisterCustomTypeTxn : public CServerTxn {
public:
    explicit CRegisterCustomTypeTxn(const CId& typeId);

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    int32_t AnswerType() const override { return MSGTYPE_REGISTER_CUSTOM_DATA_TYPES; }
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override {}
    void DoCancel() override;

private:
    CId m_typeId;
};
