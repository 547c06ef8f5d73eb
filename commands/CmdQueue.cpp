/*
 * Passes data-notification records between threads through a deque, in arrival order. Records
 * enter singly or as a batch and leave the same way, and these operations hold the lock for their
 * whole course, so a batch is never interleaved with another thread's records. Tracing happens
 * under the same lock, before the records join, so the logged size is the number already waiting.
 */
#include "commands/CmdQueue.h"

#include "commands/DataNotificationTypeName.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "platform/window/Window.h"

namespace {

// How long a queue operation waits for the lock.
constexpr int32_t kLockTimeoutMs = 30000;

// Holds the queue's lock for a scope, when it could be had.
class HeldLock {
public:
    // The wait is bounded, so a caller must ask Held() before touching the records; the destructor
    // unlocks only what was really taken.
    explicit HeldLock(CRecursiveLock& lock) : m_lock(lock), m_held(lock.Lock(kLockTimeoutMs)) {}
    ~HeldLock() {
        if (m_held)
            m_lock.Unlock();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool Held() const { return m_held; }

private:
    CRecursiveLock& m_lock;
    bool m_held;
};

} // namespace

CCmdQueue::~CCmdQueue() {
    Clear();
}

int32_t CCmdQueue::Push(const CDataNotificationRecord& record) {
    CLogScope scope(LOG_SOURCE_DNOT, "CCmdQueue::Push");
    HeldLock lock(m_lock);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    LogEvent(record, false);
    m_records.push_back(record);
    return VSM_OK;
}

int32_t CCmdQueue::PushAll(Batch& batch) {
    CLogScope scope(LOG_SOURCE_DNOT, "CCmdQueue::PushAll");
    HeldLock lock(m_lock);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    // A closed log writes none of the records' lines: the batch is not walked.
    if (GetOpenLog()) {
        // Counts on as if each record had been pushed alone: with 2 waiting and a batch of 3, the
        // lines show 2, 3 and 4.
        size_t queued = m_records.size();
        for (const CDataNotificationRecord& record : batch)
            Trace(record, queued++);
    }
    // Into an empty queue the batch moves whole, without a copy.
    if (m_records.empty())
        m_records.swap(batch);
    else
        m_records.insert(m_records.end(), batch.begin(), batch.end());
    // After a swap the batch is already empty; after an insert it still holds the originals of the
    // copies.
    batch.clear();
    return VSM_OK;
}

int32_t CCmdQueue::TakeAll(Batch& batch) {
    HeldLock lock(m_lock);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    // Must come before the swap, or records left in the caller's batch would end up in the queue.
    batch.clear();
    m_records.swap(batch);
    return VSM_OK;
}

int32_t CCmdQueue::Pop(CDataNotificationRecord& out) {
    CLogScope scope(LOG_SOURCE_DNOT, "CCmdQueue::Pop");
    HeldLock lock(m_lock);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    if (m_records.empty()) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Data Notification Event - Empty Queue!");
        return VSM_S_QUEUE_EMPTY;
    }
    // Copied out before pop_front, which destroys the element that front() refers to.
    out = m_records.front();
    m_records.pop_front();
    return VSM_S_QUEUE_RECORD_TAKEN;
}

int32_t CCmdQueue::PostMessagePerItem(vsm::platform::WindowHandle window, uint32_t message) {
    if (m_records.empty())
        return VSM_OK;
    HeldLock lock(m_lock);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    for (size_t i = 0; i < m_records.size(); ++i)
        vsm::platform::postMessage(window, message, 0, 0);
    return VSM_OK;
}

void CCmdQueue::LogEvent(const CDataNotificationRecord& record, bool verbose) {
    if (!GetOpenLog())
        return;
    CVsmLog* log = GetLog();
    const int32_t level = log->m_level;
    // The level belongs to the log, not to this call, so the old value is put back after the
    // trace.
    if (verbose)
        log->m_level = LOG_LEVEL_VERBOSE;
    Trace(record, m_records.size());
    if (verbose)
        log->m_level = level;
}

void CCmdQueue::Trace(const CDataNotificationRecord& record, size_t queued) {
    CLogScope scope(LOG_SOURCE_DNOT, "CCmdQueue::LogEvent");
    VSM_LOG(LOG_LEVEL_VERBOSE, "Data Notification Event - Queue Size = " << queued);
    // A type that has no name is logged by its value.
    if (const char* name = DataNotificationTypeName(record.m_type))
        VSM_LOG(LOG_LEVEL_VERBOSE, "Type      = " << name);
    else
        VSM_LOG(LOG_LEVEL_VERBOSE, "Type      = " << record.m_type);
    VSM_LOG(LOG_LEVEL_VERBOSE, "Class ID  = " << record.m_classId.ToString());
    VSM_LOG(LOG_LEVEL_VERBOSE, "Object ID = " << record.m_objectId.ToString());
    VSM_LOG(LOG_LEVEL_VERBOSE, "Parent ID = " << record.m_parentId.ToString());
}

int32_t CCmdQueue::GetCount(int32_t& count) {
    HeldLock lock(m_lock);
    if (!lock.Held())
        return VSM_E_TIMEOUT;
    count = static_cast<int32_t>(m_records.size());
    return VSM_OK;
}

bool CCmdQueue::HoldsDeletionOf(const CId& objectId) const {
    HeldLock lock(m_lock);
    if (!lock.Held())
        return false;
    // Scans from the oldest record and stops at the first match; the type is compared first, so
    // ids are compared only for deletions.
    for (size_t i = 0; i < m_records.size(); ++i) {
        const CDataNotificationRecord& record = m_records[i];
        if (record.m_type == DATA_DELETE && record.m_objectId == objectId)
            return true;
    }
    return false;
}

void CCmdQueue::Clear() {
    m_records.clear();
}
