#include "transactions/TxnHandler.h"

#include "foundation/HostAnswerDeadline.h"
#include "foundation/LogScope.h"
#include "foundation/VsmException.h"
#include "persistence/ProcessManager.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/dispatch/Dispatcher.h"
#include "transactions/DownloadTxn.h"
#include "transactions/Response.h"
#include "transactions/ServerTxn.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace {

constexpr auto kLockTimeout = std::chrono::milliseconds(30000);
// How long the handler lets a transaction that ended inside its send settle.
constexpr auto kStartPause = std::chrono::milliseconds(10);
constexpr std::ptrdiff_t kMostAnswersKeptForQueued = 4;

std::atomic<CTxnHandler*> s_txnHandler{nullptr};

CProcessManager* ProcessManager() {
    return CProcessManager::GetProcessManager();
}

// Waits for the outcome of a cancel, at most the cancel time-out: a
// transaction that does not let go must not hold a log-off for ever. On the
// user-interface thread its tasks and window messages keep running meanwhile:
// the transaction being cancelled may be waiting for one of them.
void WaitForCancelOutcome(CSyncEvent& outcome) {
    const auto limit = static_cast<int32_t>(
        WithinHostAnswer(CNetworkPrefs::Milliseconds(GetNetworkPrefs()->m_srvrCancelTimeout)));
    vsm::platform::Dispatcher* dispatcher = vsm::platform::uiDispatcher();
    if (dispatcher && dispatcher->isDispatcherThread())
        outcome.WaitPumpingMessages(limit);
    else
        outcome.Wait(limit);
}

// Marks the calling thread as telling a cancel's outcome under the lock, for
// the cancels that outcome sets off; the caller holds the lock.
class CancellingUnderLock {
public:
    explicit CancellingUnderLock(std::thread::id& marker) : m_marker(marker), m_previous(marker) {
        m_marker = std::this_thread::get_id();
    }
    ~CancellingUnderLock() { m_marker = m_previous; }
    CancellingUnderLock(const CancellingUnderLock&) = delete;
    CancellingUnderLock& operator=(const CancellingUnderLock&) = delete;

private:
    std::thread::id& m_marker;
    const std::thread::id m_previous;
};

} // namespace

CTxnHandler* CreateTxnHandler() {
    if (!s_txnHandler.load())
        s_txnHandler.store(new CTxnHandler);
    return s_txnHandler.load();
}

CTxnHandler* GetTxnHandler() {
    return s_txnHandler.load();
}

void DestroyTxnHandler() {
    delete s_txnHandler.exchange(nullptr);
}

CTxnHandler::CTxnHandler() {
    m_thread.start([this] {
        m_threadId.store(std::this_thread::get_id());
        // Server work goes ahead of the application's other work where the
        // system allows it.
        vsm::platform::setCurrentThreadPriority(vsm::platform::ThreadPriority::AboveNormal);
        Run();
    });
}

CTxnHandler::~CTxnHandler() {
    PauseHandler(false);
    FlushTxnQueues();
    {
        Lock lock = TakeLock();
        m_running.store(false);
        m_dropped.store(true);
        ++m_responsePokes;
    }
    m_changed.notify_all();
    // Waits for the thread to let go of the running transaction before it is
    // deleted below.
    m_thread.join();
    std::deque<CServerTxn*> leftovers;
    {
        Lock lock = TakeLock();
        if (m_current)
            leftovers.push_back(std::exchange(m_current, nullptr));
        FlushQueue(m_normal, leftovers);
        FlushQueue(m_expedited, leftovers);
        m_responses.clear();
    }
    for (CServerTxn* txn : leftovers) {
        txn->Abandon();
        delete txn;
    }
    ProcessManager()->Reset();
    m_cancelEvent.Signal(0);
}

CTxnHandler::Lock CTxnHandler::TakeLock() {
    Lock lock(m_mutex, std::defer_lock);
    if (!lock.try_lock_for(kLockTimeout))
        throw CVsmNonFatalException(VSM_E_TIMEOUT, CVesmarId::NoId(), __LINE__, __FILE__,
                                    "Acquire lock timeout");
    return lock;
}

bool CTxnHandler::IsHandlerThread() const {
    return std::this_thread::get_id() == m_threadId.load();
}

void CTxnHandler::Run() {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::Run");
    VSM_LOG(LOG_LEVEL_INFO, "Started server txn thread");
    while (m_running.load()) {
        CServerTxn* txn = nullptr;
        {
            Lock lock = TakeLock();
            if (!m_expedited.empty()) {
                txn = m_expedited.front();
                m_expedited.pop_front();
            } else if (!m_normal.empty() && !m_blocked.load() && !m_paused.load() &&
                       m_resetsUnderway == 0) {
                txn = m_normal.front();
                m_normal.pop_front();
            } else {
                // Idle. A paused handler is woken only by expedited work or
                // the end of the pause; normal work also waits for a failed
                // over transaction to be queued again, so that it keeps its
                // place ahead of what was queued after it.
                m_changed.wait(lock, [this] {
                    return !m_running.load() || !m_expedited.empty() ||
                           (!m_normal.empty() && !m_blocked.load() && !m_paused.load() &&
                            m_resetsUnderway == 0);
                });
                continue;
            }
            m_current = txn;
            m_executing = txn;
            m_deleteExecuting = false;
            m_dropped.store(false);
            // What came for an earlier transaction, or the wake a disconnect
            // left, is not this one's answer: taken, it would make this
            // transaction send its first request twice. A late answer under
            // this or a queued transaction's number (one that was failed
            // over) stays: that transaction tells by its type whether it is
            // the answer it awaits.
            std::erase_if(m_responses, [this, txn](const std::unique_ptr<CResponse>& response) {
                return !response || !IsOwnedByQueuedOr(txn, response->GetTxnNumber());
            });
            m_responsePokes = 0;
        }
        VSM_LOG(LOG_LEVEL_INFO, "Starting a " << TxnClassName(*txn));
        try {
            RunCurrentTxn(txn);
            VSM_LOG(LOG_LEVEL_INFO, "Finished Txn");
        } catch (...) {
            // The transaction is abandoned: deleted below unless a failover
            // queued it again; its destructor gives up the busy owner.
            VSM_LOG(LOG_LEVEL_ERROR, "Txn terminated abruptly by unhandled exception");
        }
        bool deleteIt = false;
        {
            // A transaction a failover took away is no longer the current one:
            // it waits in a queue, or whoever took it deletes it.
            Lock lock = TakeLock();
            if (m_current == txn) {
                m_current = nullptr;
                deleteIt = true;
            } else {
                // Taken away as it was about to ask, it may have taken the
                // busy owner after the failover gave it up: held, the next
                // request (the reconnect's) would wait for it for ever.
                txn->GiveUpBusy();
            }
            deleteIt = deleteIt || m_deleteExecuting;
            m_executing = nullptr;
            m_deleteExecuting = false;
        }
        if (deleteIt)
            delete txn;
        ProcessManager()->EndIOTask();
    }
}

bool CTxnHandler::IsQueued(int32_t number) const {
    const auto numbered = [number](const CServerTxn* queued) {
        return queued->GetTxnNumber() == number;
    };
    return std::any_of(m_normal.begin(), m_normal.end(), numbered) ||
           std::any_of(m_expedited.begin(), m_expedited.end(), numbered);
}

bool CTxnHandler::IsOwnedByQueuedOr(const CServerTxn* txn, int32_t number) const {
    return txn->GetTxnNumber() == number || IsQueued(number);
}

bool CTxnHandler::IsDroppedOrDone(CServerTxn* txn) const {
    return txn->GetState() == COMPLETE || m_dropped.load() || !m_running.load();
}

void CTxnHandler::RunCurrentTxn(CServerTxn* txn) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::RunCurrentTxn");
    if (txn->GetState() == COMPLETE)
        return;
    // The time-out counts from the latest request, or from the start of the
    // step when it sent none (its work goes on elsewhere): never from less.
    int64_t stepStartMs = vsm::platform::steadyMilliseconds();
    for (;;) {
        txn->SendRequest();
        if (IsDroppedOrDone(txn)) {
            std::this_thread::sleep_for(kStartPause);
            VSM_LOG(LOG_LEVEL_WARNING, "Dropping out of txn at point 1");
            return;
        }
        bool consumed = false;
        while (!consumed) {
            if (txn->GetState() == COMPLETE)
                return;
            const int seconds = txn->GetTimeoutSeconds();
            if (!WaitForResponse(txn, seconds, stepStartMs)) {
                if (txn->EndUnanswered()) {
                    VSM_LOG(LOG_LEVEL_WARNING, "Timed out after waiting "
                                                   << seconds
                                                   << " seconds for response.  Ended as failed.");
                    return;
                }
                VSM_LOG(LOG_LEVEL_WARNING,
                        "Timed out after waiting "
                            << seconds << " seconds for response.  Queueing failover transaction.");
                Failover();
                return;
            }
            if (IsDroppedOrDone(txn)) {
                VSM_LOG(LOG_LEVEL_WARNING, "Dropping out of txn at point 2");
                return;
            }
            // A pause holds normal work only: the steps of a reconnect, which
            // run while paused, also take their answers. A failover that takes
            // the held transaction away (expedited work queued meanwhile) ends
            // the wait, or the expedited work would wait for the resume too.
            if (m_paused.load() && !txn->IsExpedited()) {
                VSM_LOG(LOG_LEVEL_INFO, "Waiting on pause event");
                WaitForResume(ResumeWait::EndsWhenDropped);
            }
            if (IsDroppedOrDone(txn)) {
                VSM_LOG(LOG_LEVEL_WARNING, "Dropping out of txn at point 3");
                return;
            }
            std::unique_ptr<CResponse> response = TakeResponseFor(txn);
            if (response) {
                consumed = txn->ProcessResponse(response.get());
                if (consumed)
                    stepStartMs = vsm::platform::steadyMilliseconds();
            } else {
                consumed = true;
                VSM_LOG(LOG_LEVEL_WARNING, "pRsp is NULL.  probably just the end of the world");
            }
        }
        if (txn->GetState() == COMPLETE)
            return;
    }
}

bool CTxnHandler::WaitForResponse(CServerTxn* txn, int timeoutSeconds, int64_t stepStartMs) {
    Lock lock = TakeLock();
    const auto forTxn = [this, txn] {
        return std::any_of(m_responses.begin(), m_responses.end(),
                           [this, txn](const auto& response) { return IsFor(txn, response); });
    };
    if (forTxn())
        return true;
    m_responsePokes = 0;
    // From the request, not from this wait: an answer for another
    // transaction or a wake that ended an earlier wait must not start the
    // time again, and a request that went out late still gets all of it.
    const auto askedAt = [txn, stepStartMs] {
        return std::max(txn->GetRequestSentAt(), stepStartMs);
    };
    const int64_t limitMs =
        CNetworkPrefs::Milliseconds(static_cast<uint32_t>(std::max(timeoutSeconds, 0)));
    for (;;) {
        const int64_t from = askedAt();
        const std::chrono::steady_clock::time_point deadline{
            std::chrono::milliseconds(from + limitMs)};
        if (m_changed.wait_until(lock, deadline, [this, txn, &forTxn] {
                return forTxn() || m_responsePokes > 0 || m_dropped.load() || !m_running.load() ||
                       txn->GetState() == COMPLETE;
            }))
            return true;
        // A request sent meanwhile (a cancel) has its own time.
        if (askedAt() == from)
            return false;
    }
}

void CTxnHandler::WaitForResume(ResumeWait until) {
    Lock lock = TakeLock();
    m_changed.wait(lock, [this, until] {
        return !m_paused.load() || !m_running.load() ||
               (until == ResumeWait::EndsWhenDropped && m_dropped.load());
    });
}

void CTxnHandler::WaitWhilePaused() {
    if (!m_paused.load())
        return;
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::WaitWhilePaused");
    VSM_LOG(LOG_LEVEL_INFO, "Waiting on pause event");
    WaitForResume(ResumeWait::UntilResumed);
}

void CTxnHandler::PokeResponseWait() {
    {
        Lock lock = TakeLock();
        ++m_responsePokes;
    }
    m_changed.notify_all();
}

void CTxnHandler::Enqueue(CServerTxn* txn, bool front) {
    TxnQueue& queue = txn->IsExpedited() ? m_expedited : m_normal;
    if (front)
        queue.push_front(txn);
    else
        queue.push_back(txn);
}

int32_t CTxnHandler::QueueTxn(CServerTxn* txn) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::QueueTxn");
    const int32_t number = txn->GetTxnNumber();
    Lock lock = TakeLock();
    ProcessManager()->BeginIOTask();
    m_normal.push_back(txn);
    const std::string name = TxnClassName(*txn);
    if (m_current) {
        VSM_LOG(LOG_LEVEL_INFO,
                "There is a " << TxnClassName(*m_current) << " transaction in progress. Added a "
                              << name
                              << " to back of transaction queue. Queue size = " << m_normal.size());
    } else if (m_blocked.load()) {
        VSM_LOG(LOG_LEVEL_INFO,
                "There are no pending transactions but we are attempting to "
                "reconnect. Adding a "
                    << name << " to back of transaction queue. Queue size = " << m_normal.size());
    } else if (m_paused.load()) {
        VSM_LOG(LOG_LEVEL_INFO,
                "Server events are blocked. Added a "
                    << name << " to back of transaction queue. Queue size = " << m_normal.size());
    } else {
        VSM_LOG(LOG_LEVEL_INFO, "There are no pending transactions. Starting a " << name);
        m_changed.notify_all();
    }
    VSM_LOG(LOG_LEVEL_INFO, "Txn number = " << number);
    return number;
}

int32_t CTxnHandler::QueueTxnFront(CServerTxn* txn) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::QueueTxnFront");
    const int32_t number = txn->GetTxnNumber();
    Lock lock = TakeLock();
    ProcessManager()->BeginIOTask();
    m_normal.push_front(txn);
    const std::string name = TxnClassName(*txn);
    if (m_current) {
        VSM_LOG(LOG_LEVEL_INFO, "There is a " << TxnClassName(*m_current)
                                              << " transaction in progress. Added a " << name
                                              << " to front of transaction queue. Queue size = "
                                              << m_normal.size());
    } else if (m_paused.load()) {
        VSM_LOG(LOG_LEVEL_INFO,
                "Server events are blocked. Added a "
                    << name << " to front of transaction queue. Queue size = " << m_normal.size());
    } else {
        VSM_LOG(LOG_LEVEL_INFO, "There are no pending transactions. Starting a " << name);
        m_changed.notify_all();
    }
    VSM_LOG(LOG_LEVEL_INFO, "Txn number = " << number);
    return number;
}

int32_t CTxnHandler::QueueExpeditedTxn(CServerTxn* txn) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::QueueExpeditedTxn");
    const int32_t number = txn->GetTxnNumber();
    txn->SetExpedited(true);
    CServerTxn* failedOver = nullptr;
    {
        Lock lock = TakeLock();
        ProcessManager()->BeginIOTask();
        m_expedited.push_back(txn);
        const std::string name = TxnClassName(*txn);
        if (m_current && m_current->IsExpedited()) {
            VSM_LOG(LOG_LEVEL_INFO, "There is an expedited "
                                        << TxnClassName(*m_current) << " txn in progress.  Added a "
                                        << name << " to back of expedited queue.");
        } else if (m_current) {
            // The normal transaction is reset and deferred to the front of the
            // normal queue; the expedited one runs next. Taken under the lock:
            // once it is released the handler may already run the expedited
            // one, which a later failover would take away and send twice.
            failedOver = TakeCurrentForFailover();
        } else {
            // Also while paused: a reconnect must not wait for the pause to end.
            VSM_LOG(LOG_LEVEL_INFO,
                    "There are no pending transactions. Starting an expedited " << name);
            m_changed.notify_all();
        }
    }
    FinishFailover(failedOver);
    VSM_LOG(LOG_LEVEL_INFO, "Txn number = " << number);
    return number;
}

int32_t CTxnHandler::QueueDownload(const CDownloadObject& object, bool encrypted, bool useMirror) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::QueueDownload");
    {
        Lock lock = TakeLock();
        for (auto queued = m_normal.rbegin(); queued != m_normal.rend(); ++queued) {
            auto* download = dynamic_cast<CDownloadTxn*>(*queued);
            if (download && download->CanAddObjects()) {
                download->AddObject(object);
                VSM_LOG(LOG_LEVEL_INFO,
                        "Added a media file to queued download " << download->GetTxnNumber());
                return download->GetTxnNumber();
            }
        }
    }
    return QueueTxn(new CDownloadTxn({object}, encrypted, useMirror));
}

void CTxnHandler::QueueResponse(std::unique_ptr<CResponse> response) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::QueueResponse");
    if (response)
        response->MarkArrival();
    {
        Lock lock = TakeLock();
        if (response && IsHoardedForQueued(*response)) {
            VSM_LOG(LOG_LEVEL_WARNING,
                    "Dropping a repeated answer to queued txn " << response->GetTxnNumber());
            return;
        }
        m_responses.push_back(std::move(response));
    }
    VSM_LOG(LOG_LEVEL_INFO, "Got Response");
    m_changed.notify_all();
}

std::unique_ptr<CResponse> CTxnHandler::TakeResponseFor(const CServerTxn* txn) {
    Lock lock = TakeLock();
    const auto found =
        std::find_if(m_responses.begin(), m_responses.end(),
                     [this, txn](const auto& response) { return IsFor(txn, response); });
    if (found == m_responses.end())
        return nullptr;
    std::unique_ptr<CResponse> response = std::move(*found);
    m_responses.erase(found);
    return response;
}

bool CTxnHandler::IsHoardedForQueued(const CResponse& response) const {
    // Answers for a waiting transaction stay until it runs; a failed-over one
    // awaits at most the late answers of the few requests it already sent.
    // More are a server repeating itself, and each kept one is scanned on
    // every wake of the running transaction.
    const int32_t number = response.GetTxnNumber();
    if (!IsQueued(number) || (m_current && m_current->GetTxnNumber() == number))
        return false;
    const auto kept = std::count_if(m_responses.begin(), m_responses.end(),
                                    [number](const std::unique_ptr<CResponse>& queued) {
                                        return queued && queued->GetTxnNumber() == number;
                                    });
    return kept >= kMostAnswersKeptForQueued;
}

size_t CTxnHandler::QueuedResponseCount() {
    Lock lock = TakeLock();
    return m_responses.size();
}

bool CTxnHandler::IsFor(const CServerTxn* txn, const std::unique_ptr<CResponse>& response) const {
    // A wake is for whoever runs; an answer nobody queued owns reaches the
    // running transaction, which refuses it. A late answer for a queued
    // transaction (one failed over) waits for that one: taken here it would
    // be lost, and that transaction would wait for its repeated request's.
    if (!response)
        return true;
    const int32_t number = response->GetTxnNumber();
    return number == txn->GetTxnNumber() || !IsOwnedByQueuedOr(txn, number);
}

CServerTxn* CTxnHandler::GetCurrentTxn() {
    Lock lock = TakeLock();
    return m_current;
}

void CTxnHandler::Failover() {
    CServerTxn* txn = nullptr;
    {
        Lock lock = TakeLock();
        txn = TakeCurrentForFailover();
    }
    FinishFailover(txn);
}

CServerTxn* CTxnHandler::TakeCurrentForFailover() {
    CServerTxn* txn = std::exchange(m_current, nullptr);
    if (!txn)
        return nullptr;
    m_dropped.store(true);
    ++m_responsePokes;
    ++m_resetsUnderway;
    m_changed.notify_all();
    return txn;
}

void CTxnHandler::FinishFailover(CServerTxn* txn) {
    if (!txn)
        return;
    // Reset without the lock: it may wait for a transfer to let go, and that
    // transfer (paused, or reporting its progress) must not need the handler
    // meanwhile, nor may the user's resume or cancel wait behind it.
    CServerTxn* next = txn->Reset();
    {
        Lock lock = TakeLock();
        if (next) {
            ProcessManager()->BeginIOTask();
            Enqueue(next, true);
        }
        if (next != txn)
            Dispose(txn);
        --m_resetsUnderway;
        ++m_responsePokes;
    }
    m_changed.notify_all();
    if (m_cancelEvent.IsWaiting())
        m_cancelEvent.Signal(1);
}

void CTxnHandler::Dispose(CServerTxn* txn) {
    if (txn == m_executing)
        m_deleteExecuting = true;
    else
        delete txn;
}

void CTxnHandler::BlockNormalTxns() {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::BlockNormalTxns");
    VSM_LOG(LOG_LEVEL_INFO, "Blocking Normal Txns...");
    CServerTxn* failedOver = nullptr;
    {
        Lock lock = TakeLock();
        m_blocked.store(true);
        // Taken under the lock, so that what is failed over is the expedited
        // one seen.
        if (m_current && m_current->IsExpedited())
            failedOver = TakeCurrentForFailover();
    }
    FinishFailover(failedOver);
}

void CTxnHandler::ResumeNormalTxns() {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::ResumeNormalTxns");
    VSM_LOG(LOG_LEVEL_INFO, "Resuming Normal Txns...");
    {
        Lock lock = TakeLock();
        m_blocked.store(false);
    }
    m_changed.notify_all();
}

bool CTxnHandler::CancelTxn(int32_t txnNumber) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::CancelTxn");
    Lock lock = TakeLock();
    if (txnNumber == -1) {
        if (!m_current)
            return false;
        txnNumber = m_current->GetTxnNumber();
    }
    for (TxnQueue* queue : {&m_expedited, &m_normal}) {
        auto found = std::find_if(queue->begin(), queue->end(), [txnNumber](CServerTxn* txn) {
            return txn->GetTxnNumber() == txnNumber;
        });
        if (found == queue->end())
            continue;
        CServerTxn* txn = *found;
        // Out of the queue while it tells its outcome: a flush that outcome
        // sets off (the logon ending) must not dispose of it meanwhile.
        const auto position = found - queue->begin();
        queue->erase(found);
        // A transaction that never ran reports its cancel at once; one that
        // was failed over sends a cancel request. One may refuse: a post
        // queued to ask again for its commit's answer stays queued.
        bool refused = false;
        {
            CancellingUnderLock marker(m_cancellingUnderLock);
            refused = !txn->Cancel() && !txn->IsCancelCalled();
        }
        if (refused) {
            queue->insert(queue->begin() + std::min(position, queue->end() - queue->begin()), txn);
            return false;
        }
        Dispose(txn);
        ProcessManager()->EndIOTask();
        return true;
    }
    if (!m_current || m_current->GetTxnNumber() != txnNumber)
        return false;
    VSM_LOG(LOG_LEVEL_INFO, "Calling cancel on current txn - " << txnNumber);
    // An outcome left from an earlier cancel must not answer this one.
    m_cancelEvent.Reset();
    // Inside an outer cancel's outcome this thread still holds the lock after
    // the unlock below: that cancel waits for the outcome instead.
    const bool nested = m_cancellingUnderLock == std::this_thread::get_id();
    bool accepted = false;
    {
        CancellingUnderLock marker(m_cancellingUnderLock);
        accepted = m_current->Cancel();
    }
    lock.unlock();
    if (!accepted)
        return false;
    if (nested)
        return true;
    VSM_LOG(LOG_LEVEL_INFO, "Waiting for Cancel event");
    const int32_t outcome = m_cancelEvent.Wait(static_cast<int32_t>(
        WithinHostAnswer(CNetworkPrefs::Milliseconds(GetNetworkPrefs()->m_srvrCancelTimeout))));
    if (outcome == 0) {
        VSM_LOG(LOG_LEVEL_INFO, "Got Cancel Response");
        return true;
    }
    VSM_LOG(LOG_LEVEL_WARNING, "Timed out waiting for Cancel Response");
    // The running transaction checks its state again.
    PokeResponseWait();
    return false;
}

void CTxnHandler::CancelAllTxns() {
    {
        Lock lock = TakeLock();
        m_blocked.store(false);
    }
    FlushTxnQueues();
    const bool paused = m_paused.load();
    PauseHandler(false);
    CancelTxn(-1);
    PauseHandler(paused);
}

void CTxnHandler::CancelAllTxnsDisconnect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::CancelAllTxnsDisconnect");
    {
        Lock lock = TakeLock();
        m_blocked.store(false);
    }
    FlushTxnQueues();
    PauseHandler(false);
    bool nested = false;
    {
        Lock lock = TakeLock();
        if (!m_current)
            return;
        m_cancelEvent.Reset();
        m_current->SetDisconnected(true);
        nested = m_cancellingUnderLock == std::this_thread::get_id();
        CancellingUnderLock marker(m_cancellingUnderLock);
        m_current->Cancel();
    }
    QueueResponse(nullptr);
    // The handler thread lets go only after this returns; inside an outer
    // cancel's outcome this thread still holds the lock it needs, and the
    // outer cancel waits instead.
    if (IsHandlerThread() || nested)
        return;
    // The disconnected transaction's destructor signals the event.
    WaitForCancelOutcome(m_cancelEvent);
}

void CTxnHandler::PauseHandler(bool pause) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::PauseHandler");
    VSM_LOG(LOG_LEVEL_INFO, "PauseHandler - " << (pause ? 1 : 0));
    {
        Lock lock = TakeLock();
        if (m_paused.load() == pause)
            return;
        m_paused.store(pause);
        if (pause) {
            ProcessManager()->Pause();
        } else {
            VSM_LOG(LOG_LEVEL_INFO, "signalling pause event");
            ProcessManager()->Unpause();
        }
        if (!m_current)
            VSM_LOG(LOG_LEVEL_INFO, "signalling sleep event");
    }
    m_changed.notify_all();
}

void CTxnHandler::SignalCancel(bool succeeded) {
    CLogScope scope(LOG_SOURCE_SCOM, "CTxnHandler::SignalCancel");
    if (succeeded) {
        VSM_LOG(LOG_LEVEL_INFO, "Cancel Succeeded.  Signalling cancel event");
        m_cancelEvent.Signal(0);
    } else {
        VSM_LOG(LOG_LEVEL_INFO, "Cancel Failed.  Signalling cancel event");
        m_cancelEvent.Signal(1);
    }
}

void CTxnHandler::FlushQueue(TxnQueue& queue, std::deque<CServerTxn*>& removed) {
    while (!queue.empty()) {
        removed.push_back(queue.front());
        queue.pop_front();
    }
}

void CTxnHandler::DisposeAll(std::deque<CServerTxn*>& removed) {
    // Reported and deleted outside the lock: both may call back.
    for (CServerTxn* txn : removed) {
        txn->Abandon();
        bool deferred = false;
        {
            Lock lock = TakeLock();
            if (txn == m_executing) {
                m_deleteExecuting = true;
                deferred = true;
            }
        }
        if (!deferred)
            delete txn;
        ProcessManager()->EndIOTask();
    }
}

void CTxnHandler::FlushTxnQueues() {
    std::deque<CServerTxn*> removed;
    {
        Lock lock = TakeLock();
        FlushQueue(m_normal, removed);
        FlushQueue(m_expedited, removed);
    }
    DisposeAll(removed);
}

void CTxnHandler::FlushExpeditedTxns() {
    std::deque<CServerTxn*> removed;
    {
        Lock lock = TakeLock();
        FlushQueue(m_expedited, removed);
    }
    DisposeAll(removed);
}

void CTxnHandler::UnblockAndFlushExpeditedTxns() {
    {
        Lock lock = TakeLock();
        m_blocked.store(false);
    }
    m_changed.notify_all();
    FlushExpeditedTxns();
}

bool CTxnHandler::IsBusy() {
    Lock lock = TakeLock();
    return m_current || m_resetsUnderway > 0 || !m_normal.empty() || !m_expedited.empty();
}

bool CTxnHandler::HasQueuedNormalTxns() {
    Lock lock = TakeLock();
    return !m_normal.empty() || m_resetsUnderway > 0;
}
