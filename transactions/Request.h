#pragma once

#include "transactions/ServerMsgType.h"

#include <cstdint>
#include <memory>
#include <string>

class CStreamMessage;

// One message from the client to a server request queue, a step of a server
// transaction. The base writes the header every request carries; a subclass
// adds its own properties and body (a property it sets under a header name
// replaces the header value). The server's answer carries the same
// "TxnNumber".
class CRequest {
public:
    virtual ~CRequest();
    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;

    // Writes the request and sends it through the message manager.
    virtual void Send();
    // The subclass's properties and body.
    virtual void WriteMsgBody(CStreamMessage* message) = 0;

    // The whole message as Send sends it; "Mode" is read now.
    std::unique_ptr<CStreamMessage> BuildMessage();

    int32_t GetMsgNum() const { return m_msgNum; }
    int32_t GetTotalMsgs() const { return m_totalMsgs; }
    // Both at once: part number of total.
    void SetPart(int32_t number, int32_t total) {
        m_msgNum = number;
        m_totalMsgs = total;
    }
    int32_t GetMsgType() const { return m_msgType; }
    int32_t GetTxnNumber() const { return m_txnNumber; }
    void SetTxnNumber(int32_t number) { m_txnNumber = number; }
    const std::string& GetDestination() const { return m_destination; }

protected:
    // Queue 1 is the session requests queue, 2 the system requests queue.
    CRequest(RequestQueue queue, ServerMsgType type);

    void SetSessionId(int32_t sessionId) { m_sessionId = sessionId; }

private:
    int32_t m_msgNum = 0;
    int32_t m_totalMsgs = 0;
    int32_t m_msgType;
    std::string m_destination;
    int32_t m_userId;
    int32_t m_sessionId;
    int32_t m_txnNumber = 0;
};
