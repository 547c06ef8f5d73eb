#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"
#include "transport/DeliveryRecipients.h"

#include <cstdint>
#include <string>

// Tells the server that the upload ended so that it notifies the recipients,
// and reports the outcome to the delivery controller. It keeps its own copy
// of the recipients: the controller's map may change or go while the finish
// waits on the transaction thread.
//
// A lost answer sends the request once more, with the same bytes (the
// server treats a repeated finish of one delivery as one); a second time-out
// fails the send, which the user can finish later: the upload is complete.
class CFinishDeliveryTxn : public CServerTxn {
public:
    // The delivery id names the delivery to the server.
    CFinishDeliveryTxn(bool success, bool keyInMail, const DeliveryRecipientMap& recipients,
                       int64_t size, uint64_t deliveryId);

    // Once the request is out on a live link, the host is told: the server
    // finishes the delivery from it.
    void SendRequest() override;
    CServerTxn* GetTxnToRequeue() override;

    static constexpr const char* kSentText = "Delivery sent successfully.";
    static constexpr const char* kFailedText = "Delivery failed";
    static constexpr const char* kNoAnswerText =
        "Delivery failed: the server did not confirm the delivery. It can be finished later.";
    static constexpr const char* kUnreadableText =
        "Delivery failed: the server's answer to the finish cannot be read. It can be finished "
        "later.";

protected:
    // The acknowledgement: another kind of success is not carried out (a
    // login's would log on) and confirms nothing.
    int32_t AnswerType() const override { return MSGTYPE_ACK_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override;

private:
    void Report(int32_t code, const std::string& text);

    bool m_success;
    bool m_keyInMail;
    const DeliveryRecipientMap m_recipients;
    int64_t m_size;
    uint64_t m_deliveryId;
    bool m_resent = false;
};
