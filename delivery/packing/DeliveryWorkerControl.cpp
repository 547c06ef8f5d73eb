/*
 * Runs each delivery job on a worker thread of its own and stamps it with a generation number, by
 * which a job replaced by a later start is told from the current one. The start methods meet in
 * StartJob, whose thread enters CDeliveryThread::EntryProc. From there the job's progress comes
 * back through ProgressCallback, which holds it during a pause and tells it of a cancel, and its
 * end through OnThreadFinished. One mutex guards the flags, result and generation that both sides
 * share; another guards the instance pointer.
 */
#include "delivery/packing/DeliveryWorkerControl.h"

#include "delivery/packing/DeliveryThread.h"
#include "delivery/packing/IDeliveryProgress.h"
#include "foundation/SyncEvent.h"
#include "foundation/WorkerThread.h"

#include <algorithm>

namespace {
std::mutex s_instanceMutex;
CDeliveryWorkerControl* s_instance = nullptr;
} // namespace

CDeliveryWorkerControl* CDeliveryWorkerControl::GetInstance() {
    std::lock_guard lock(s_instanceMutex);
    if (!s_instance)
        s_instance = new CDeliveryWorkerControl();
    return s_instance;
}

// The instance lock is dropped while the workers end, because they call GetInstance on their way
// out and would otherwise block for ever. m_closing stays set, so StartJob gives null from here
// on.
void CDeliveryWorkerControl::DeleteInstance() {
    CDeliveryWorkerControl* control = nullptr;
    {
        std::lock_guard lock(s_instanceMutex);
        control = s_instance;
    }
    if (!control)
        return;
    std::unique_ptr<CWorkerThread> last;
    std::vector<std::unique_ptr<CWorkerThread>> earlier;
    {
        std::lock_guard lock(control->m_mutex);
        control->m_closing = true;
        control->m_cancelled = true;
        control->m_paused = false;
        last = std::move(control->m_worker);
        earlier = std::move(control->m_earlier);
    }
    control->m_wake.notify_all();
    // The workers end through the instance: it goes only after them. None
    // can start meanwhile, so these are all there are.
    last.reset();
    earlier.clear();
    std::lock_guard lock(s_instanceMutex);
    delete s_instance;
    s_instance = nullptr;
}

CDeliveryWorkerControl::~CDeliveryWorkerControl() = default;

CWorkerThread* CDeliveryWorkerControl::StartPack(const std::string& chosenPath,
                                                 const std::string& firstPath, int32_t progressId) {
    // The order follows what EntryProc reads: a pack takes its source from secondPath, while a
    // script or unpack takes its spool from firstPath.
    return StartJob(DELIVERY_MODE_PACK, firstPath, chosenPath, progressId);
}

CWorkerThread* CDeliveryWorkerControl::StartScript(const std::string& secondPath,
                                                   const std::string& spoolPath,
                                                   int32_t progressId) {
    return StartJob(DELIVERY_MODE_SCRIPT, spoolPath, secondPath, progressId);
}

CWorkerThread* CDeliveryWorkerControl::StartUnpack(const std::string& scriptPath,
                                                   const std::string& spoolPath,
                                                   int32_t progressId) {
    return StartJob(DELIVERY_MODE_UNPACK, spoolPath, scriptPath, progressId);
}

// Call with m_mutex held. A worker still running is kept, so nothing here waits for one, not even
// for the worker that is making the call.
void CDeliveryWorkerControl::ReapFinishedWorkers() {
    std::erase_if(m_earlier, [](const std::unique_ptr<CWorkerThread>& worker) {
        return !worker->IsRunning();
    });
}

CWorkerThread* CDeliveryWorkerControl::StartJob(int32_t mode, const std::string& firstPath,
                                                const std::string& secondPath, int32_t progressId) {
    std::lock_guard lock(m_mutex);
    if (m_closing)
        return nullptr;
    m_cancelled = false;
    m_result = 0;
    auto job = std::make_unique<DeliveryThreadStart>();
    job->mode = mode;
    job->callback = &CDeliveryWorkerControl::ProgressCallback;
    job->progressId = progressId;
    job->firstPath = firstPath;
    job->secondPath = secondPath;
    // With job 4 running, a start makes this 5: job 4's next progress call then returns
    // DELIVERY_CANCELLED, and its end leaves m_result and m_running alone.
    job->generation = ++m_generation;
    // A worker may start the next as its own last act: it is kept until it
    // has ended, and its end will not touch the new worker's record.
    if (m_worker)
        m_earlier.push_back(std::move(m_worker));
    ReapFinishedWorkers();
    m_running = true;
    // The lock is still held, so a worker that ends at once waits in OnThreadFinished until
    // m_worker is stored. If no thread starts, job still owns the start data and frees it.
    m_worker = BeginWorkerThread(&CDeliveryThread::EntryProc, job.get());
    if (!m_worker) {
        m_running = false;
        m_result = VSM_E_UNKNOWN;
        return nullptr;
    }
    job.release(); // the worker frees it
    return m_worker.get();
}

// Returns without waiting. The event is signalled here if nothing runs, otherwise when the current
// job ends, so it must live until then.
void CDeliveryWorkerControl::Cancel(CSyncEvent* done) {
    std::lock_guard lock(m_mutex);
    m_done = done;
    if (!m_running && done) {
        done->Signal(0);
        m_done = nullptr;
    }
    m_cancelled = true;
    m_paused = false;
    m_wake.notify_all();
}

void CDeliveryWorkerControl::CancelAndWait() {
    std::vector<std::unique_ptr<CWorkerThread>> workers;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_paused = false;
        if (m_worker)
            workers.push_back(std::move(m_worker));
        for (std::unique_ptr<CWorkerThread>& earlier : m_earlier)
            workers.push_back(std::move(earlier));
        // The moves left null pointers behind, which ReapFinishedWorkers would dereference.
        m_earlier.clear();
    }
    m_wake.notify_all();
    // Joined outside the lock, which each worker takes on its way out.
    workers.clear();
}

void CDeliveryWorkerControl::SetPaused(bool paused) {
    std::lock_guard lock(m_mutex);
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (!paused)
        m_wake.notify_all();
}

void CDeliveryWorkerControl::OnThreadFinished(int32_t result, uint64_t generation) {
    std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    m_result = result;
    m_running = false;
    if (m_done) {
        m_done->Signal(0);
        m_done = nullptr;
    }
}

int32_t CDeliveryWorkerControl::WaitWhilePaused(uint64_t generation) {
    std::unique_lock lock(m_mutex);
    // The condition is checked under the lock, so a resume or cancel that came before the wait
    // isn't missed.
    m_wake.wait(lock, [this] { return !m_paused || m_cancelled; });
    // A start made after a cancel clears it: the job it replaced stops as
    // cancelled all the same.
    if (m_cancelled || (generation != 0 && generation != m_generation))
        return DELIVERY_CANCELLED;
    return VSM_OK;
}

// Runs on the thread doing the work. The amount is counted before any wait, and generation 0,
// outside a worker, skips the check for a later start.
int32_t CDeliveryWorkerControl::ProgressCallback(int32_t progressId, int32_t amount, int32_t kind) {
    if (IDeliveryProgress* progress = IDeliveryProgress::GetInstance())
        progress->AddAggregateWork(progressId, amount, kind);
    const CDeliveryThread* worker = CDeliveryThread::GetRunning();
    return GetInstance()->WaitWhilePaused(worker ? worker->Generation() : 0);
}

bool CDeliveryWorkerControl::IsCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool CDeliveryWorkerControl::IsPaused() const {
    std::lock_guard lock(m_mutex);
    return m_paused;
}

bool CDeliveryWorkerControl::IsRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

// 0 while a job runs as well as after a success; IsRunning tells the two apart.
int32_t CDeliveryWorkerControl::GetResult() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

// A pack asks this between folder entries, through PackStopped, to notice a later start.
bool CDeliveryWorkerControl::IsCurrent(uint64_t generation) const {
    std::lock_guard lock(m_mutex);
    return generation == m_generation;
}
