#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <string>

// Sends the receipt of an unpacked delivery, reports the end of the receive
// and logs off. The files are in place whatever the server says, so a refused
// or cancelled receipt is still a received delivery.
class CDeliveryCompleteTxn : public CServerTxn {
public:
    explicit CDeliveryCompleteTxn(const std::string& recipientPart);
    ~CDeliveryCompleteTxn() override;

    int GetTimeoutSeconds() override;

    static constexpr const char* kReceivedText = "Delivery received successfully.";
    static constexpr const char* kReceiptNotSentText =
        "Delivery received successfully but receipt notification not sent.";

protected:
    // The acknowledgement: another kind of success is not carried out (a
    // login's would log on) and does not say the receipt was taken.
    int32_t AnswerType() const override { return MSGTYPE_ACK_RESPONSE; }
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse*) override { Finish(kReceiptNotSentText); }
    void DoPassed() override { Finish(kReceivedText); }
    void DoCancel() override { Finish(kReceiptNotSentText); }
    // Unanswered, the receipt is not known to be sent: said so at once
    // rather than asked again for ever.
    bool EndUnanswered() override;

private:
    void Finish(const char* text);

    std::string m_recipientPart;
};
