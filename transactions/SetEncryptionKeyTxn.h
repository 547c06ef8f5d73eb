/*
 * Holds a key for as long as its transaction lives and makes the request from it; starting,
 * passing, failing and cancelling add no work of their own.
 */
#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <string>

// Sets the joined session's encryption key. Failures are not reported.
class CSetEncryptionKeyTxn : public CServerTxn {
public:
    explicit CSetEncryptionKeyTxn(const std::string& key);
    ~CSetEncryptionKeyTxn() override;

protected:
    int32_t MostUnansweredAsks() const override { return 2; }
    int32_t AnswerType() const override { return MSGTYPE_SET_ENCRYPTION_KEY_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}

private:
    // The request gets its own copy; the destructor wipes this one.
    std::string m_key;
};
