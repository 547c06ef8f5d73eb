#pragma once

#include "foundation/RecursiveLock.h"
#include "persistence/DataNotificationRecord.h"
#include "platform/window/WindowTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>

// Results of the queues of data notifications.
constexpr int32_t VSM_S_QUEUE_RECORD_TAKEN = 0x00040103;
constexpr int32_t VSM_S_QUEUE_EMPTY = 0x00040104;

// A first-in first-out queue of data-notification records, guarded by a
// recursive lock that a host callback on the same thread may take again. It
// holds the records by value, a few to a block, so a record costs no
// allocation of its own; each accepted record is traced in the log.
class CCmdQueue {
public:
    CCmdQueue() = default;
    virtual ~CCmdQueue();
    CCmdQueue(const CCmdQueue&) = delete;
    CCmdQueue& operator=(const CCmdQueue&) = delete;

    // Appends a copy of the record: 0; 0x88040101, queuing nothing, when the
    // lock is not had in time.
    int32_t Push(const CDataNotificationRecord& record);
    using Batch = std::deque<CDataNotificationRecord>;
    // Appends the records in their order, as Push does each, and leaves the
    // batch empty: 0, or 0x88040101 queuing none of them.
    int32_t PushAll(Batch& batch);
    // Moves every record out into the batch (emptied first), oldest first: 0,
    // or 0x88040101 with the queue untouched.
    int32_t TakeAll(Batch& batch);
    // Hands the oldest record to the caller: 0x00040103; 0x00040104 when the
    // queue is empty; 0x88040101 on a lock time-out. out is untouched unless a
    // record was taken.
    int32_t Pop(CDataNotificationRecord& out);
    // Posts the message (both parameters 0) to the window once per queued
    // record; 0, or 0x88040101 on a lock time-out.
    int32_t PostMessagePerItem(vsm::platform::WindowHandle window, uint32_t message);
    // Traces the record; verbose raises the log to its most detailed level for
    // the trace.
    void LogEvent(const CDataNotificationRecord& record, bool verbose);
    // Both read under the lock: the host asks on its own thread while a batch
    // joins the queue on another. GetCount gives 0x88040101 on a lock
    // time-out, HoldsDeletionOf false.
    int32_t GetCount(int32_t& count);
    // Whether a DATA_DELETE record of the object waits here.
    bool HoldsDeletionOf(const CId& objectId) const;
    void Clear();

private:
    // The trace of a record that finds `queued` records before it.
    static void Trace(const CDataNotificationRecord& record, size_t queued);

    // Mutable: the const reads take it too.
    mutable CRecursiveLock m_lock;
    Batch m_records;
};
