#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <cstddef>
#include <string>
#include <vector>

// Sends the receipt of an unpacked delivery, reports the end of the receive
// and logs off. The files are in place whatever the server says, so a refused
// or cancelled receipt is still a received delivery. One whose unpack left
// files out that this system cannot restore ends with
// DELIVERY_NOT_ALL_RESTORED and names them: the user is missing them.
class CDeliveryCompleteTxn : public CServerTxn {
public:
    // notRestored: the names of the files the unpack left out, as the user
    // knows them ("sub/take.wav").
    explicit CDeliveryCompleteTxn(const std::string& recipientPart,
                                  std::vector<std::string> notRestored = {});
    ~CDeliveryCompleteTxn() override;

    int GetTimeoutSeconds() override;

    static constexpr const char* kReceivedText = "Delivery received successfully.";
    static constexpr const char* kReceiptNotSentText =
        "Delivery received successfully but receipt notification not sent.";
    // The most a status window shows of a text: an outcome never passes it.
    static constexpr size_t kMaxOutcomeText = 255;

    // What the user is told at the end of the receive.
    static std::string OutcomeText(bool receiptSent, const std::vector<std::string>& notRestored);

protected:
    // The acknowledgement: another kind of success is not carried out (a
    // login's would log on) and does not say the receipt was taken.
    int32_t AnswerType() const override { return MSGTYPE_ACK_RESPONSE; }
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse*) override { Finish(false); }
    void DoPassed() override { Finish(true); }
    void DoCancel() override { Finish(false); }
    // Unanswered, the receipt is not known to be sent: said so at once
    // rather than asked again for ever.
    bool EndUnanswered() override;

private:
    void Finish(bool receiptSent);

    std::string m_recipientPart;
    std::vector<std::string> m_notRestored;
};
