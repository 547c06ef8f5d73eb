#pragma once

#include "persistence/Dynamic.h"

#include <cstdint>
#include <string>

class CId;
class CMessage;
class CStreamMessage;
class IJMSEvents;

// The server's answer to a request. The queue listener makes it from the
// received message and calls Initialize, which reads the common header and then
// the success or the failure part; the transaction handler gives it to the
// running transaction, which executes it on success. Execute reports what the
// response carries to the sink, or leaves it in fields the transaction reads.
class CResponse : public CDynamic {
public:
    ~CResponse() override;

    // Reads the header and the success or failure part. A failure's message
    // box or address is reported here, on the receive thread.
    virtual void Initialize(CMessage* message);
    virtual void ReadSuccessBody(CStreamMessage* message) = 0;
    // Called by the transaction on success only, on the handler thread; for
    // an answer in parts only on its last part, unless it GathersParts.
    virtual void Execute() = 0;
    // Whether Execute of a part only adds it to what the transaction keeps
    // until the answer is whole (a folder view's file), reporting nothing:
    // such parts are carried out as they come.
    virtual bool GathersParts() const { return false; }
    virtual void ReadFailureBody(CStreamMessage* message);
    virtual const CId& GetClassId() const = 0;

    void SetEventSink(IJMSEvents* sink) { m_sink = sink; }
    IJMSEvents* GetEventSink() const { return m_sink; }

    bool IsSuccess() const { return m_success; }
    int32_t GetMsgType() const { return m_msgType; }
    const std::string& GetReason() const { return m_reason; }
    // A failure's code; one the server sent without the failure bit (none,
    // or a success's) reads as VSM_E_UNKNOWN, so that no caller takes a
    // refusal for a success or for the user's cancel.
    int32_t GetErrorCode() const { return m_errorCode; }
    // The code as the server sent it; for the log.
    int32_t GetServerErrorCode() const { return m_serverErrorCode; }
    int32_t GetTotalMsgs() const { return m_totalMsgs; }
    int32_t GetMsgNum() const { return m_msgNum; }
    int32_t GetTxnNumber() const { return m_txnNumber; }
    // The last part of the answer.
    bool IsFinal() const { return m_msgNum == m_totalMsgs; }
    // Where the answer stands among those this process read, numbered when it
    // was read; 0 for one never queued for a transaction. The wire names no
    // request: an answer read before a request went out is no answer to it.
    uint64_t GetArrival() const { return m_arrival; }
    // Numbers the answer as the latest read, unless it has its number.
    void MarkArrival();
    // The number of the latest answer read, 0 before the first.
    static uint64_t LatestArrival();
    // A transaction that reads more into an answer than its header says marks
    // it part number of total (a post asks for its next request this way).
    void SetPart(int32_t number, int32_t total) {
        m_msgNum = number;
        m_totalMsgs = total;
    }

protected:
    CResponse() = default;
    explicit CResponse(bool success) : m_success(success) {}
    // True where the transaction tells the user of a refusal in a box of its
    // own: the server's plain message box would repeat the same text.
    virtual bool ToldOfRefusalElsewhere() const { return false; }

private:
    bool m_success = false;
    int32_t m_msgType = 0;
    std::string m_reason;
    int32_t m_errorCode = 0;
    int32_t m_serverErrorCode = 0;
    IJMSEvents* m_sink = nullptr;
    int32_t m_totalMsgs = 0;
    int32_t m_msgNum = 0;
    int32_t m_txnNumber = 0;
    uint64_t m_arrival = 0;
};
