#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <cstdint>
#include <string>

// Asks the price of a delivery. The answer (a CPriceResponse) reports the
// price to the server communication itself; a refusal goes to the delivery
// with the server's code and reason, so that the user is told and the send
// never waits for a price that will not come. Several may run while the user
// edits the recipients: the last answer sets the price.
class CPriceDeliveryTxn : public CServerTxn {
public:
    CPriceDeliveryTxn(int64_t size, int32_t recipients);

protected:
    // Another kind of success is not carried out (a login's would log on).
    int32_t AnswerType() const override { return MSGTYPE_PRICE_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    // An answer that is not a price (another kind of success) prices nothing:
    // refused as unreadable, so that the send does not wait for a price.
    void OnResponse(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override {}
    // Unanswered, it is refused as such rather than asked again for ever.
    bool EndUnanswered() override;

private:
    void Refuse(int32_t code, const std::string& reason);

    int64_t m_size;
    int32_t m_recipients;
    bool m_priced = false;
};
