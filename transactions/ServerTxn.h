#pragma once

#include "transactions/Request.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CResponse;
class CTxnHandler;
class IServerCommunication;

// Where a transaction stands.
enum TxnState : int32_t {
    INITIALIZED = 0,
    STARTED = 1,
    // Only the file-transfer transactions, while they move files.
    PROCESSING = 2,
    // The last part of the current request was sent.
    AWAITING_RESPONSE = 3,
    COMPLETE = 4,
};

// One exchange with the collaboration server: it builds the requests of the
// exchange, sends them to a server request queue, takes the responses that carry
// its transaction number, and ends by reporting success, failure or
// cancellation to the server communication. The transaction handler runs one
// at a time on its thread; subclasses say which requests to send and what to
// report.
//
// Two things are process-wide: the counter that numbers every transaction, and
// the busy owner, which lets at most one server request be outstanding at a
// time.
class CServerTxn {
public:
    virtual ~CServerTxn();
    CServerTxn(const CServerTxn&) = delete;
    CServerTxn& operator=(const CServerTxn&) = delete;

    // Sends the next request, if any.
    virtual void SendRequest();
    // Takes one response; false when it belongs to another transaction.
    virtual bool ProcessResponse(CResponse* response);
    // Asks to cancel; true when the cancel went ahead.
    virtual bool Cancel();
    // After a response time-out: back to STARTED, busy owner given up; returns
    // the transaction to queue again. A cancelled one ends instead, as
    // cancelled, and one asked only once that has asked ends as unanswered;
    // both return null.
    virtual CServerTxn* Reset();
    // Seconds to wait for a response.
    virtual int GetTimeoutSeconds();
    // The server let the response time-out pass: true when the transaction
    // has ended as failed (and told so) rather than being sent again. By
    // default it ends once MostUnansweredAsks asks went unanswered.
    virtual bool EndUnanswered();
    // The handler flushed the transaction out of its queues (a cancel of all
    // work, a log-off) and deletes it next. One that owes its caller an
    // outcome reports it here, once, as a cancel would; most owe none.
    virtual void Abandon() {}

protected:
    // Abandon of a transaction whose caller waits for its outcome: reported as
    // its cancel, once.
    void AbandonAsCancelled();

protected:
    // How many asks the server may leave unanswered before the transaction
    // ends as failed, through DoFailed without an answer; 0 when the
    // transaction bounds its asks itself. 1: it is never asked twice, and a
    // failover after its ask ends it the same way.
    virtual int32_t MostUnansweredAsks() const { return 0; }
    bool IsAskedOnlyOnce() const { return MostUnansweredAsks() == 1; }
    // The type of the success that answers this transaction; 0 when any
    // success does. A success of another type is no answer: it is not
    // carried out, and the transaction fails through DoFailed without one.
    virtual int32_t AnswerType() const { return 0; }
    // Whether a success answers this transaction (by default: it is of
    // AnswerType); one that does not fails it as AnswerType says.
    virtual bool IsAnswer(const CResponse& response) const;
    // The code a failure reports: the server's; without a failing answer
    // 0x88040105 when the server kept silent, 0x84140102 when its answer
    // was of another type, else 0x84140103.
    int32_t FailureCode(const CResponse* response) const;
    // The server's reason; without a failing answer, why it ended.
    std::string FailureReason(const CResponse* response) const;

    // Called once, on the first SendRequest.
    virtual void DoStart() = 0;

public:
    virtual CServerTxn* GetTxnToRequeue();

protected:
    // The next request, or null when there is none; sets its part numbers.
    virtual std::unique_ptr<CRequest> DoCreateNextRequest() = 0;
    // The failing response, or null when there is none.
    virtual void DoFailed(CResponse* response) = 0;
    virtual void DoPassed() = 0;
    virtual void DoCancel() = 0;
    // Every successful response, before it is executed.
    virtual void OnResponse(CResponse* response);
    // A successful response that arrives after Cancel. A final one too late
    // to cancel is carried out only when it answers the transaction; one of
    // another type fails it, as it would without the cancel.
    virtual bool ProcessCancelResponse(CResponse* response);
    // A successful response that could not be carried out: the transaction
    // cancels itself unless it has a failure of its own to report.
    virtual void OnExecuteFailed() { Cancel(); }

public:
    // The state as its name, "UNKNOWN" for any other value; for log lines.
    std::string GetStateName() const;
    static const char* StateName(int32_t state);

    TxnState GetState() const { return m_state.load(); }
    int32_t GetTxnNumber() const { return m_txnNumber; }
    bool IsExpedited() const { return m_expedited.load(); }
    void SetExpedited(bool expedited) { m_expedited.store(expedited); }
    bool IsDisconnected() const { return m_disconnected.load(); }
    void SetDisconnected(bool disconnected) { m_disconnected.store(disconnected); }
    bool IsCancelCalled() const { return m_cancelCalled.load(); }
    // When the latest request went out (vsm::platform::steadyMilliseconds),
    // -1 before the first: its answer's time-out counts from there.
    int64_t GetRequestSentAt() const { return m_requestSentAt.load(); }

    // Takes (busy) or gives up the busy owner. Taking it while another
    // transaction holds it waits, without time-out, until it is given up;
    // giving it up clears it whoever holds it.
    static void SetBusy(bool busy, int32_t txnNumber);
    // The transaction whose request is outstanding, -1 when none.
    static int32_t GetBusyOwner();
    // Gives up the busy owner only when this transaction holds it.
    void GiveUpBusy() { ReleaseBusyIfOwner(); }

    // The number the next transaction will take; for tests of the wrap.
    static void SetNextTxnNumber(int32_t number);
    static int32_t PeekNextTxnNumber();

protected:
    CServerTxn();

    void SetState(TxnState state) { m_state.store(state); }
    // Moves from `from` to `to` only if no other thread moved the state first.
    bool ChangeState(TxnState from, TxnState to) {
        return m_state.compare_exchange_strong(from, to);
    }
    void SetCancelCalled(bool called) { m_cancelCalled.store(called); }
    // The request of a single-part exchange: part 1 of 1.
    static std::unique_ptr<CRequest> OnlyPart(std::unique_ptr<CRequest> request);
    IServerCommunication* ServerCommunication() const { return m_serverCommunication; }
    CTxnHandler* TxnHandler() const { return m_txnHandler; }
    // Stamps the transaction number into the request and sends it as the
    // busy owner.
    void SendStamped(CRequest& request);
    // Whether an answer with this transaction's number may answer what it
    // asked: false (logged) for one read before that request went out, an
    // answer to nothing it asked. Otherwise the ask counts as answered, and
    // the next request asks anew.
    bool TakeAsAnswerOfItsAsk(const CResponse& response);
    // Whether the answer was read before the request now awaited went out:
    // it answers nothing this transaction asked, and judges nothing of it.
    bool IsReadBeforeItsAsk(const CResponse& response) const;
    // Executes a final response and reports the pass; what either throws ends
    // in OnExecuteFailed. A part before the last is carried out only when it
    // GathersParts: one answer is carried out once, when it is whole, and a
    // part that then comes out of turn or never comes fails a request that
    // reported nothing.
    void ExecuteResponse(CResponse* response, bool final);
    // Takes the part numbers of a success: false when it is not the next
    // part of the answer (one left out or repeated, a count that changed, a
    // first part again with no new ask), which no longer matches what the
    // server meant to send.
    bool TakePartInTurn(const CResponse& response);
    // Fails the transaction on a success of another type, or one out of turn
    // (whose: "txn" or "cancelled txn", for the log).
    void FailAsNotItsAnswer(const CResponse& response, const char* whose);
    // Tells the handler awaiting this transaction's cancel how it ended.
    void SignalCancelToHandler(bool succeeded);
    // Tells the handler a cancel that asked no server is over; a
    // disconnected transaction is awaited until it is gone, its destructor
    // telling then.
    void TellCancelOver();

private:
    static int32_t TakeTxnNumber();
    // Gives up the busy owner only when this transaction holds it.
    void ReleaseBusyIfOwner();
    // Calls DoCancel unless it already ran.
    void ReportCancel();

    std::atomic<TxnState> m_state{INITIALIZED};
    std::atomic<bool> m_cancelCalled{false};
    std::atomic<int32_t> m_lastRequestType{0};
    const int32_t m_txnNumber;
    std::atomic<bool> m_partialAfterCancel{false};
    // DoCancel has run: it reports the cancel once.
    std::atomic<bool> m_cancelReported{false};
    IServerCommunication* m_serverCommunication;
    CTxnHandler* m_txnHandler;
    std::atomic<bool> m_disconnected{false};
    std::atomic<bool> m_expedited{false};
    std::atomic<int64_t> m_requestSentAt{-1};
    // How many times a failover reset the transaction.
    std::atomic<int32_t> m_resets{0};
    // Asks met by the time-out; only the handler thread counts them.
    int32_t m_unansweredAsks = 0;
    // What ended the transaction without a failing answer: 0, or
    // 0x88040105 (silence) or 0x84140102 (an answer of another type).
    int32_t m_endedWithout = 0;
    // The last part of the answer taken, and the count it gave; handler
    // thread only.
    int32_t m_lastPart = 0;
    int32_t m_partsOf = 0;
    // Requests sent (a cancel among them), and the first parts of answers
    // taken: each ask allows one answer to start from its first part.
    std::atomic<int32_t> m_asks{0};
    int32_t m_firstParts = 0;
    // The latest answer read before the request now awaited first went out
    // (CResponse::GetArrival); none later than it answers that request.
    // Kept while the request is asked again after a failover, so that a late
    // answer to the first ask still counts; renewed by the first ask after
    // an answer was taken.
    std::atomic<uint64_t> m_readBeforeAsk{0};
    std::atomic<bool> m_askAnswered{true};
};

// The class name of a transaction, as log lines show it ("CLoginTxn").
std::string TxnClassName(const CServerTxn& txn);
