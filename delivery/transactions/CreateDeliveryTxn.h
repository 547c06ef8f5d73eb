#pragma once

#include "transactions/ServerMsgType.h"
#include "transactions/ServerTxn.h"

#include <cstdint>
#include <string>

// Creates the delivery on the server. Success arrives as a join-session
// response, whose execution hands the delivery's details on; a refusal is
// reported as the create-delivery failure, with the new price when the price
// has changed.
//
// The request is never sent twice: the server may have created (and
// charged) the delivery when its answer was lost, so a response time-out
// fails the transaction instead of sending it again.
class CCreateDeliveryTxn : public CServerTxn {
public:
    // The ticket names the delivery to the server.
    CCreateDeliveryTxn(int64_t size, int32_t recipients, int32_t cost, const std::string& message,
                       const std::string& deliveryName, const std::string& ticket);

    CServerTxn* GetTxnToRequeue() override;

    // What an answer of another kind reports.
    static constexpr const char* kNotCreatedText =
        "The server's answer to the request to create the delivery cannot be read. Check on "
        "the server whether it was created before you send it again.";
    // What a refusal at a changed price that names no price reports.
    static constexpr const char* kNoNewPriceText =
        "The server refused the delivery at its price without naming a price it can be sent "
        "at; nothing was sent or charged.";
    // What a time-out reports.
    static constexpr const char* kNoAnswerText =
        "The server did not answer the request to create the delivery. Check on the server "
        "whether it was created before you send it again.";

protected:
    // Another kind of success is not carried out (a login's would log on).
    int32_t AnswerType() const override { return MSGTYPE_JOIN_SESSION_RESPONSE; }
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    // Only the join-session answer reaches here: the delivery is created.
    void DoPassed() override {}
    void DoCancel() override {}
    // Cancelled, the send is abandoned: an answer that comes anyway is
    // nobody's. Executed, it would be taken for whatever delivery runs next
    // (a receive's opened delivery) or start an upload nobody wants.
    bool ProcessCancelResponse(CResponse* response) override;

private:
    int64_t m_size;
    int32_t m_recipients;
    int32_t m_cost;
    std::string m_message;
    std::string m_deliveryName;
    std::string m_ticket;
    bool m_sent = false;
};
