#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <string>

// Opens a received delivery by the recipient part of its key: the server's
// join-session answer carries the delivery's details, which its execution
// hands on. Any refusal is a logon failure with an invalid ticket.
class CReceiveDeliveryTxn : public CServerTxn {
public:
    explicit CReceiveDeliveryTxn(const std::string& recipientPart);
    ~CReceiveDeliveryTxn() override;

protected:
    // Another kind of success is not carried out (a login's would log on).
    int32_t AnswerType() const override { return MSGTYPE_JOIN_SESSION_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override {}
    // The join-session answer opened the delivery (another kind of success
    // fails the logon, or the reconnect's attempt, as unreadable).
    void OnResponse(CResponse* response) override;
    // The recipient's logon: a server that never answers it fails it, as it
    // does the login; asked again it would wait for ever.
    bool EndUnanswered() override;

private:
    std::string m_recipientPart;
};
