#pragma once

#include "foundation/SyncEvent.h"
#include "platform/OwnedThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class CResponse;
class CServerTxn;
struct CDownloadObject;

// Runs the server transactions of the control application one at a time on its
// own thread. Three queues: normal transactions in order, expedited ones (the
// steps of a reconnect) that run before any normal one, and the responses
// waiting for the running transaction. It can pause all server work, hold back
// normal transactions while a reconnect runs, cancel one transaction or all of
// them, and fail a transaction over (reset it and queue it again at the front)
// when its response does not come in time.
//
// A transaction belongs to the handler from the moment it is queued. Every
// queued transaction counts as one input/output task of the process manager
// until it has run or is deleted out of a queue.
class CTxnHandler {
public:
    CTxnHandler();
    // Joins the thread, then deletes the running and the queued transactions.
    ~CTxnHandler();
    CTxnHandler(const CTxnHandler&) = delete;
    CTxnHandler& operator=(const CTxnHandler&) = delete;

    // Each returns the transaction's number.
    int32_t QueueTxn(CServerTxn* txn);
    // At the front of the normal queue (retries of failed transfers).
    int32_t QueueTxnFront(CServerTxn* txn);
    // Marks the transaction expedited; it runs before any normal one, also
    // while the handler is paused or blocked.
    int32_t QueueExpeditedTxn(CServerTxn* txn);
    // A media file for the library: it joins the last queued media download
    // that still takes objects, else starts a new one. The running download
    // never takes it.
    int32_t QueueDownload(const CDownloadObject& object, bool encrypted, bool useMirror);

    // Hands a response to the running transaction; null only wakes it.
    void QueueResponse(std::unique_ptr<CResponse> response);
    // The first response for the running transaction txn (see IsFor), or null.
    std::unique_ptr<CResponse> TakeResponseFor(const CServerTxn* txn);
    // Responses not yet taken, wakes included.
    size_t QueuedResponseCount();

    // The running transaction, or null. Responses read its flags.
    CServerTxn* GetCurrentTxn();

    // Cancels the queued or running transaction of that number (-1: the
    // running one); true when it was cancelled.
    bool CancelTxn(int32_t txnNumber);
    void CancelAllTxns();
    // The same for a lost or closed connection: no cancel request goes out,
    // and the caller waits until the running transaction is gone (pumping its
    // messages when it is the user-interface thread).
    void CancelAllTxnsDisconnect();

    void PauseHandler(bool pause);
    bool IsPaused() const { return m_paused.load(); }
    // Blocks the calling transaction while the handler is paused.
    void WaitWhilePaused();
    void BlockNormalTxns();
    void ResumeNormalTxns();
    bool IsBlocked() const { return m_blocked.load(); }
    // Once its destruction began: work that waits on its own ends its wait.
    bool IsStopping() const { return !m_running.load(); }

    // Empty the queues; each transaction taken out reports what it owes its
    // caller (Abandon) before it is deleted.
    void FlushTxnQueues();
    void FlushExpeditedTxns();
    void UnblockAndFlushExpeditedTxns();
    // Takes the running transaction away, resets it and queues it again.
    void Failover();
    // Ends a wait for a cancel outcome.
    void SignalCancel(bool succeeded);
    // True while a transaction runs, is being reset by a failover, or either
    // transaction queue holds one.
    bool IsBusy();
    // True while normal work waits in its queue (for a reconnect, a resume
    // or the running transaction), or is on its way back into it.
    bool HasQueuedNormalTxns();
    // True on the handler's own thread.
    bool IsHandlerThread() const;

private:
    using Lock = std::unique_lock<std::recursive_timed_mutex>;
    using TxnQueue = std::deque<CServerTxn*>;

    // Takes the handler's lock within 30 s, else throws the lock time-out.
    Lock TakeLock();
    void Run();
    void RunCurrentTxn(CServerTxn* txn);
    // Waits for a response, a wake, or the time-out counted from txn's
    // latest request (or from stepStartMs, when it sent none since); false
    // on time-out.
    bool WaitForResponse(CServerTxn* txn, int timeoutSeconds, int64_t stepStartMs);
    enum class ResumeWait { UntilResumed, EndsWhenDropped };
    void WaitForResume(ResumeWait until);
    // True when a queued transaction has that number; under the lock.
    bool IsQueued(int32_t number) const;
    // True when txn or a queued transaction has that number; under the lock.
    bool IsOwnedByQueuedOr(const CServerTxn* txn, int32_t number) const;
    // True when response is one more answer for a queued transaction than
    // it can await; under the lock.
    bool IsHoardedForQueued(const CResponse& response) const;
    // True when the running transaction txn takes the response (null: a
    // wake); under the lock.
    bool IsFor(const CServerTxn* txn, const std::unique_ptr<CResponse>& response) const;
    // True when the handler thread should stop driving txn.
    bool IsDroppedOrDone(CServerTxn* txn) const;
    void Enqueue(CServerTxn* txn, bool front);
    // A failover in two steps: the running transaction is taken away under
    // the lock (the caller holds it), then reset and queued again without it.
    CServerTxn* TakeCurrentForFailover();
    void FinishFailover(CServerTxn* txn);
    // Deletes a transaction taken out of a queue; the one the handler thread is
    // still inside is deleted when it comes back.
    void Dispose(CServerTxn* txn);
    void FlushQueue(TxnQueue& queue, std::deque<CServerTxn*>& removed);
    void DisposeAll(std::deque<CServerTxn*>& removed);
    void PokeResponseWait();

    mutable std::recursive_timed_mutex m_mutex;
    std::condition_variable_any m_changed;
    TxnQueue m_normal;
    TxnQueue m_expedited;
    std::deque<std::unique_ptr<CResponse>> m_responses;
    int32_t m_responsePokes = 0;
    CServerTxn* m_current = nullptr;
    // Transactions a failover took away and is still resetting.
    int32_t m_resetsUnderway = 0;
    // The transaction the handler thread is inside of, and whether it must be
    // deleted when it comes back.
    CServerTxn* m_executing = nullptr;
    bool m_deleteExecuting = false;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_dropped{false};
    std::atomic<bool> m_blocked{false};
    CSyncEvent m_cancelEvent{CSyncEvent::MULTI, "Unknown"};
    std::atomic<std::thread::id> m_threadId{};
    // The thread telling a cancelled transaction's outcome while it holds the
    // lock; under the lock. A cancel that outcome sets off on that thread
    // must not wait for the handler thread, which needs the lock to let go.
    std::thread::id m_cancellingUnderLock{};
    vsm::platform::OwnedThread m_thread;
};

// The process-wide handler: created by the server communication's constructor,
// destroyed by its destructor; null before and after.
CTxnHandler* CreateTxnHandler();
CTxnHandler* GetTxnHandler();
void DestroyTxnHandler();
