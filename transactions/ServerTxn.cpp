#include "transactions/ServerTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/RecursiveLock.h"
#include "foundation/ScopedLock.h"
#include "foundation/SyncEvent.h"
#include "foundation/VsmException.h"
#include "persistence/Status.h"
#include "platform/Clock.h"
#include "transactions/CancelRequest.h"
#include "transactions/LockReleaser.h"
#include "transactions/Response.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"
#include "transport/NetworkPrefs.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace {

constexpr int32_t kLockTimeoutMs = 30000;
constexpr int32_t kNoOwner = -1;

// Numbers every transaction of the process. Atomic: transactions are made on
// the user-interface, handler and receive threads.
std::atomic<int32_t> s_txnCounter{0};

// The busy owner, its lock and the event a waiting sender sleeps on. Never
// destroyed: a transaction may be deleted by a static destructor at exit.
struct BusyOwner {
    CRecursiveLock lock;
    CSyncEvent released{CSyncEvent::MULTI, "Unknown"};
    int32_t owner = kNoOwner;
};

BusyOwner& Busy() {
    static BusyOwner* busy = new BusyOwner;
    return *busy;
}

class BusyLockHeld : public CScopedLockOrThrow {
public:
    BusyLockHeld() : CScopedLockOrThrow(Busy().lock, kLockTimeoutMs, __LINE__, __FILE__) {}
};

bool IsConnected() {
    CMessageManager* manager = GetMessageManager();
    return manager && manager->IsConnected();
}

} // namespace

CServerTxn::CServerTxn()
    : m_txnNumber(TakeTxnNumber()), m_serverCommunication(GetServerCommunication()),
      m_txnHandler(GetTxnHandler()) {}

CServerTxn::~CServerTxn() {
    // A transaction deleted while it holds the busy owner would otherwise keep
    // every later request waiting.
    ReleaseBusyIfOwner();
    if (m_disconnected.load()) {
        if (CTxnHandler* handler = GetTxnHandler())
            handler->SignalCancel(true);
    }
}

int32_t CServerTxn::TakeTxnNumber() {
    // The counter runs through every value; after -1 it goes on at 1, so 0 is
    // handed out only once, at the start.
    int32_t taken = s_txnCounter.load();
    int32_t next = 0;
    do {
        next = taken == -1 ? 1 : static_cast<int32_t>(static_cast<uint32_t>(taken) + 1u);
    } while (!s_txnCounter.compare_exchange_weak(taken, next));
    return taken;
}

void CServerTxn::SetNextTxnNumber(int32_t number) {
    s_txnCounter.store(number);
}

int32_t CServerTxn::PeekNextTxnNumber() {
    return s_txnCounter.load();
}

const char* CServerTxn::StateName(int32_t state) {
    switch (state) {
    case INITIALIZED:
        return "INITIALIZED";
    case STARTED:
        return "STARTED";
    case PROCESSING:
        return "PROCESSING";
    case AWAITING_RESPONSE:
        return "AWAITING_RESPONSE";
    case COMPLETE:
        return "COMPLETE";
    default:
        return "UNKNOWN";
    }
}

std::string CServerTxn::GetStateName() const {
    return StateName(m_state.load());
}

int CServerTxn::GetTimeoutSeconds() {
    return static_cast<int>(GetNetworkPrefs()->m_srvrRspTimeout.load());
}

CServerTxn* CServerTxn::GetTxnToRequeue() {
    return this;
}

void CServerTxn::OnResponse(CResponse*) {}

void CServerTxn::SendRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerTxn::SendRequest");
    VSM_LOG(LOG_LEVEL_VERBOSE, "Sending request");
    // A transaction that meets no connection ends silently.
    if (!IsConnected() || m_disconnected.load()) {
        SetState(COMPLETE);
        return;
    }
    const int32_t resets = m_resets.load();
    if (m_state.load() == INITIALIZED) {
        // Cancelled after the handler took it but before it started: its
        // DoCancel has reported it, so it neither starts nor sends, and ends
        // here rather than waiting for an answer to nothing and failing over
        // for ever.
        if (m_cancelCalled.load()) {
            SetState(COMPLETE);
            SignalCancelToHandler(true);
            return;
        }
        DoStart();
        SetState(STARTED);
        // Cancelled while it started: it ends as one cancelled before would,
        // its cancel reported once (a cancel that found it started asked the
        // server, whose answer no longer reaches it).
        if (m_cancelCalled.load()) {
            SetState(COMPLETE);
            ReportCancel();
            TellCancelOver();
            return;
        }
    }
    if (m_state.load() == AWAITING_RESPONSE || m_cancelCalled.load())
        return;
    std::unique_ptr<CRequest> request = DoCreateNextRequest();
    if (!request) {
        SetState(COMPLETE);
        DoPassed();
        return;
    }
    m_lastRequestType.store(request->GetMsgType());
    SetBusy(true, m_txnNumber);
    // Awaiting before the bytes leave: a failover (a reconnect's step queued
    // from another thread) that lands once they have gone must find the
    // request asked, or it would queue a creation to be asked again. One that
    // ended the transaction first leaves it unasked.
    if (request->GetMsgNum() == request->GetTotalMsgs()) {
        // Stored before the resets are read again below, as Reset counts
        // itself before it reads this: a failover that the check misses finds
        // the request asked. SendStamped's own store comes after the check.
        // Left unsent, it is marked as it was before, so that a later
        // failover does not take it for asked.
        const int64_t askedBefore = m_requestSentAt.exchange(vsm::platform::steadyMilliseconds());
        if (!ChangeState(STARTED, AWAITING_RESPONSE)) {
            m_requestSentAt.store(askedBefore);
            return;
        }
        // One that took it away while the request was made queued it as
        // unasked: sent now, the request would go ahead of the reconnect's,
        // and run again the transaction would wait for its answer rather than
        // ask. It is asked when it runs again.
        if (m_resets.load() != resets) {
            m_requestSentAt.store(askedBefore);
            ChangeState(AWAITING_RESPONSE, STARTED);
            return;
        }
    }
    SendStamped(*request);
}

std::unique_ptr<CRequest> CServerTxn::OnlyPart(std::unique_ptr<CRequest> request) {
    request->SetPart(1, 1);
    return request;
}

void CServerTxn::SendStamped(CRequest& request) {
    request.SetTxnNumber(m_txnNumber);
    // A cancel asks nothing new: the answer to the request it cancels may
    // still come, and counts.
    if (request.GetMsgType() != MSGTYPE_CANCEL_REQUEST && m_askAnswered.exchange(false))
        m_readBeforeAsk.store(CResponse::LatestArrival());
    // Counted before it goes: its answer may be taken before Send returns.
    ++m_asks;
    // Marked asked before it is sent, so no failover finds it sent but
    // unasked; the answer's time counts from when it has gone.
    m_requestSentAt.store(vsm::platform::steadyMilliseconds());
    request.Send();
    m_requestSentAt.store(vsm::platform::steadyMilliseconds());
}

void CServerTxn::TellCancelOver() {
    if (!m_disconnected.load())
        SignalCancelToHandler(true);
}

void CServerTxn::SignalCancelToHandler(bool succeeded) {
    if (CTxnHandler* handler = m_txnHandler ? m_txnHandler : GetTxnHandler())
        handler->SignalCancel(succeeded);
}

bool CServerTxn::ProcessResponse(CResponse* response) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerTxn::ProcessResponse");
    if (response->GetTxnNumber() != m_txnNumber) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "Wrong sequence number.  Ignoring response - " << response->GetTxnNumber());
        return false;
    }
    if (!TakeAsAnswerOfItsAsk(*response))
        return false;
    SetBusy(false, m_txnNumber);
    // A part out of turn, or (uncancelled) a success of another type, is not
    // this request's answer.
    if (response->IsSuccess() &&
        (!TakePartInTurn(*response) || (!m_cancelCalled.load() && !IsAnswer(*response)))) {
        SetState(COMPLETE);
        FailAsNotItsAnswer(*response, m_cancelCalled.load() ? "cancelled txn" : "txn");
        if (m_cancelCalled.load())
            SignalCancelToHandler(false);
        return true;
    }
    if (response->IsSuccess()) {
        OnResponse(response);
        if (m_cancelCalled.load()) {
            if (ProcessCancelResponse(response))
                SetState(COMPLETE);
            return true;
        }
        const bool final = response->IsFinal();
        if (final)
            SetState(COMPLETE);
        ExecuteResponse(response, final);
        return true;
    }
    SetState(COMPLETE);
    VSM_LOG(LOG_LEVEL_ERROR, "Unsuccesful server response - " << response->GetReason());
    DoFailed(response);
    if (response->GetServerErrorCode() == 0)
        VSM_LOG(LOG_LEVEL_ERROR, "INVALID ERROR CODE FROM SERVER!!");
    else if (response->GetServerErrorCode() == VSM_E_UNKNOWN)
        VSM_LOG(LOG_LEVEL_ERROR, "UNKNOWN ERROR CODE FROM SERVER!!");
    // A cancel that ends in a failure is over: its waiter learns it now rather
    // than at its time-out.
    if (m_cancelCalled.load())
        SignalCancelToHandler(false);
    return true;
}

void CServerTxn::ExecuteResponse(CResponse* response, bool final) {
    if (!final && !response->GathersParts())
        return;
    try {
        response->Execute();
        if (final)
            DoPassed();
    } catch (...) {
        OnExecuteFailed();
    }
}

bool CServerTxn::Cancel() {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerTxn::Cancel");
    if (m_cancelCalled.load()) {
        VSM_LOG(LOG_LEVEL_WARNING, "Cancel already called for this transaction!");
        return false;
    }
    const TxnState state = m_state.load();
    if (state == INITIALIZED) {
        // The flag goes first: the handler thread may be about to start it,
        // and must see that it is cancelled.
        m_cancelCalled.store(true);
        ReportCancel();
        return true;
    }
    if (state == COMPLETE) {
        VSM_LOG(LOG_LEVEL_WARNING, "Too late to cancel this transaction!");
        return false;
    }
    if (m_disconnected.load()) {
        SetBusy(false, m_txnNumber);
    } else {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Sending Cancel request");
        CCancelRequest request(m_lastRequestType.load());
        SendStamped(request);
    }
    m_cancelCalled.store(true);
    return true;
}

bool CServerTxn::IsReadBeforeItsAsk(const CResponse& response) const {
    const uint64_t arrival = response.GetArrival();
    return arrival != 0 && arrival <= m_readBeforeAsk.load();
}

bool CServerTxn::TakeAsAnswerOfItsAsk(const CResponse& response) {
    if (IsReadBeforeItsAsk(response)) {
        VSM_LOG(LOG_LEVEL_WARNING, "Ignoring an answer of type "
                                       << response.GetMsgType() << " to txn " << m_txnNumber
                                       << " read before its request went out");
        return false;
    }
    m_askAnswered.store(true);
    return true;
}

bool CServerTxn::TakePartInTurn(const CResponse& response) {
    const int32_t part = response.GetMsgNum();
    const int32_t parts = response.GetTotalMsgs();
    // A first part starts the answer again only for a request asked since
    // the first parts taken so far (one asked once more after a failover, a
    // cancel): repeated without, each would start the wait for the rest
    // again, and a server that kept sending it would hold the request for
    // ever. Any other part follows the last part taken.
    const bool startsAgain = part == 1 && (m_firstParts == 0 || m_firstParts < m_asks.load());
    const bool inTurn = part >= 1 && part <= parts &&
                        (startsAgain || (part == m_lastPart + 1 && parts == m_partsOf));
    if (!inTurn) {
        VSM_LOG(LOG_LEVEL_ERROR, "Part " << part << " of " << parts << " does not follow part "
                                         << m_lastPart << " of " << m_partsOf);
        return false;
    }
    if (part == 1)
        ++m_firstParts;
    m_lastPart = part;
    m_partsOf = parts;
    return true;
}

bool CServerTxn::IsAnswer(const CResponse& response) const {
    const int32_t answerType = AnswerType();
    return answerType == 0 || response.GetMsgType() == answerType;
}

bool CServerTxn::EndUnanswered() {
    const int32_t most = MostUnansweredAsks();
    if (most <= 0 || m_cancelCalled.load() || m_disconnected.load())
        return false;
    if (++m_unansweredAsks < most)
        return false;
    VSM_LOG(LOG_LEVEL_ERROR,
            "No answer came from the server after " << m_unansweredAsks << " asks; the txn fails");
    SetState(COMPLETE);
    ReleaseBusyIfOwner();
    m_endedWithout = VSM_E_CANNOT_CONNECT;
    DoFailed(nullptr);
    return true;
}

// A success of another type is not carried out: the transaction fails as if
// its answer could not be read.
void CServerTxn::FailAsNotItsAnswer(const CResponse& response, const char* whose) {
    VSM_LOG(LOG_LEVEL_ERROR, "A success of type " << response.GetMsgType() << " does not answer "
                                                  << whose << " " << m_txnNumber);
    m_endedWithout = VSM_E_UNREADABLE_SERVER_MESSAGE;
    DoFailed(nullptr);
}

int32_t CServerTxn::FailureCode(const CResponse* response) const {
    if (response)
        return response->GetErrorCode();
    return m_endedWithout != 0 ? m_endedWithout : VSM_E_UNKNOWN;
}

std::string CServerTxn::FailureReason(const CResponse* response) const {
    if (response)
        return response->GetReason();
    switch (m_endedWithout) {
    case VSM_E_CANNOT_CONNECT:
        return "The server did not answer.";
    case VSM_E_UNREADABLE_SERVER_MESSAGE:
        return "The server's answer cannot be read.";
    default:
        return std::string();
    }
}

bool CServerTxn::ProcessCancelResponse(CResponse* response) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerTxn::ProcessCancelResponse");
    bool succeeded = true;
    const AppMode mode = CStatus::GetStatus()->GetMode();
    if (mode != APP_MODE_COLLABORATION && m_disconnected.load())
        return true;
    if (response->GetMsgType() == MSGTYPE_CANCEL_RESPONSE) {
        VSM_LOG(LOG_LEVEL_INFO, "Got cancel response");
        if (response->IsSuccess()) {
            VSM_LOG(LOG_LEVEL_INFO, "Cancel was succesful");
            ReportCancel();
        } else {
            VSM_LOG(LOG_LEVEL_INFO, "Cancel failed - " << response->GetReason());
        }
    } else if (!response->IsFinal()) {
        VSM_LOG(LOG_LEVEL_INFO, "Not a cancel response.  Ignoring...");
        m_partialAfterCancel.store(true);
        return false;
    } else if (m_partialAfterCancel.load()) {
        VSM_LOG(LOG_LEVEL_INFO, "Final response.  Calling DoCancel anyway...");
        ReportCancel();
    } else if (!IsAnswer(*response)) {
        // Too late to cancel, yet no answer of this transaction's: it fails
        // as it would have without the cancel, and is not carried out.
        FailAsNotItsAnswer(*response, "cancelled txn");
        succeeded = false;
    } else {
        VSM_LOG(LOG_LEVEL_INFO, "Too late to cancel txn.  Executing...");
        try {
            response->Execute();
            DoPassed();
        } catch (...) {
            // The cancel has already been asked for; what the late answer
            // could not complete is reported as its failure below.
        }
        succeeded = false;
    }
    SignalCancelToHandler(succeeded);
    return true;
}

void CServerTxn::ReportCancel() {
    // A cancel raced by the start of the transaction may reach here twice.
    if (!m_cancelReported.exchange(true))
        DoCancel();
}

CServerTxn* CServerTxn::Reset() {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerTxn::Reset");
    VSM_LOG(LOG_LEVEL_WARNING, "Reset called on txn in " << GetStateName() << " state");
    // Counted before the state is read: a request the handler thread marks
    // asked after this sees it and is not sent.
    ++m_resets;
    SetBusy(false, m_txnNumber);
    for (;;) {
        const TxnState state = m_state.load();
        if (state == INITIALIZED || state == COMPLETE)
            return GetTxnToRequeue();
        // Cancelled, and neither the answer nor the cancel's answer came: run
        // again it would send nothing and wait once more, for ever, with all
        // later work behind it. It ends here as cancelled.
        if (m_cancelCalled.load()) {
            SetState(COMPLETE);
            ReportCancel();
            return nullptr;
        }
        // Taken away (by a reconnect) after it asked: asked again it could do
        // twice what must be done once, so it ends as unanswered.
        if (IsAskedOnlyOnce() && m_requestSentAt.load() >= 0) {
            VSM_LOG(LOG_LEVEL_ERROR, "Txn " << m_txnNumber
                                            << " is asked only once and its answer never came; "
                                               "it fails");
            SetState(COMPLETE);
            m_endedWithout = VSM_E_CANNOT_CONNECT;
            DoFailed(nullptr);
            return nullptr;
        }
        // The handler thread may mark its request asked meanwhile: then it
        // is looked at again rather than queued as unasked.
        if (ChangeState(state, STARTED))
            return GetTxnToRequeue();
    }
}

void CServerTxn::SetBusy(bool busy, int32_t txnNumber) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerTxn::SetBusy");
    BusyOwner& state = Busy();
    BusyLockHeld held;
    if (!busy) {
        if (state.owner != kNoOwner) {
            state.owner = kNoOwner;
            // The signal is kept when nobody waits yet; a waiter checks the
            // owner again after every wake, so a stale one costs one loop.
            state.released.Signal(0);
        }
        return;
    }
    while (state.owner != kNoOwner && state.owner != txnNumber) {
        const int32_t owner = state.owner;
        CLockReleaser released(state.lock);
        VSM_LOG(LOG_LEVEL_VERBOSE, "Waiting on busy event - " << owner << " has the lock.");
        state.released.Wait(-1);
        VSM_LOG(LOG_LEVEL_VERBOSE, "Done waiting");
    }
    state.owner = txnNumber;
}

int32_t CServerTxn::GetBusyOwner() {
    BusyLockHeld held;
    return Busy().owner;
}

void CServerTxn::ReleaseBusyIfOwner() {
    try {
        BusyLockHeld held;
        if (Busy().owner == m_txnNumber)
            SetBusy(false, m_txnNumber);
    } catch (const CVsmException&) {
        // A destructor gives up the owner at best effort.
    }
}

std::string TxnClassName(const CServerTxn& txn) {
    const char* mangled = typeid(txn).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(mangled);
}

void CServerTxn::AbandonAsCancelled() {
    if (IsCancelCalled())
        return;
    SetCancelCalled(true);
    DoCancel();
}
