#include "rendering/RndrTask.h"

#include "foundation/ErrorCodes.h"
#include "foundation/VsmException.h"
#include "persistence/DataLocator.h"
#include "persistence/ProcessManager.h"
#include "progress/ProgressHandler.h"
#include "rendering/RndrNotificationHandler.h"
#include "rendering/RndrPlugIn.h"
#include "rendering/RndrProgressGate.h"

#include <cstdio>
#include <utility>

namespace {

constexpr int64_t kPercentTotal = 100;
constexpr int32_t kProgressPriority = 2;

std::string FileNameOf(const DataLocator* locator) {
    if (!locator)
        return std::string();
    const std::string path = locator->path.GetPath();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void RndrTaskEnd::Set() {
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_changed.notify_all();
}

void RndrTaskEnd::SetFinisher() {
    std::lock_guard lock(m_mutex);
    m_finisher = std::this_thread::get_id();
}

void RndrTaskEnd::Wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_set || m_finisher == std::this_thread::get_id(); });
}

bool RndrTaskEnd::WaitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, bound,
                              [this] { return m_set || m_finisher == std::this_thread::get_id(); });
}

bool RndrTaskEnd::IsSet() {
    std::lock_guard lock(m_mutex);
    return m_set;
}

CRndrTask::CRndrTask(CRndrPlugIn& plugIn, RndrTaskType kind, CRndrNotificationHandler& handler)
    : m_plugIn(plugIn), m_kind(kind), m_handler(handler) {}

std::unique_ptr<CRndrTask> CRndrTask::Make(const StRndrTaskRecord& record, CRndrPlugIn& plugIn,
                                           RndrTaskType kind, CRndrNotificationHandler& handler) {
    std::unique_ptr<CRndrTask> task(new CRndrTask(plugIn, kind, handler));
    StRndrTaskRecord& own = task->m_record;
    if (record.params && !(own.params = CopyRenderParameters(record.params)))
        return nullptr;
    if (record.inputFormat && !(own.inputFormat = CVsmMediaFormat::Copy(record.inputFormat)))
        return nullptr;
    if (record.source)
        own.source = new DataLocator(*record.source);
    if (record.destination)
        own.destination = new DataLocator(*record.destination);
    own.started = record.started;
    own.completed = record.completed;
    return task;
}

CRndrTask::~CRndrTask() {
    DeleteRenderParameters(m_record.params);
    CVsmMediaFormat::Delete(m_record.inputFormat);
    CVsmMediaFormat::Delete(m_record.outputFormat);
    delete m_record.source;
    delete m_record.destination;
}

// Progress is shown on the side: a handler whose lock cannot be had leaves the
// task without a progress entry rather than ending its worker.
void CRndrTask::StartProgress() {
    auto progress = CProgressHandler::Acquire();
    std::optional<int32_t> progressId;
    try {
        progressId = progress->CreatePercentageTask(
            m_kind == RNDR_TASK_COMPRESS ? "Compressing" : "Decompressing",
            FileNameOf(m_record.source), kPercentTotal, kProgressPriority);
    } catch (const CVsmException&) {
    }
    {
        std::lock_guard lock(m_runMutex);
        if (!m_abandoned) {
            m_progressId = progressId;
            RndrProgressGate::SetCurrent(progressId ? std::move(progress) : nullptr,
                                         progressId.value_or(0));
            progressId.reset();
        }
    }
    // Given up on before it was shown: it goes at once.
    if (progressId) {
        try {
            progress->RemoveTask(*progressId);
        } catch (const CVsmException&) {
        }
    }
    if (m_record.started)
        m_record.started(m_taskId, m_outcome, m_error);
}

void CRndrTask::Run() {
    // A cancel made from one of this task's callbacks does not wait for it.
    m_end->SetFinisher();
    CProcessManager::GetProcessManager()->BeginCPUTask();
    StartProgress();
    int32_t status = RNDR_OUTCOME_NOT_SET;
    // Settled while the plug-in's lock still holds the next run off: a run
    // given up on meanwhile was reported cancelled, so whatever it wrote at
    // its destination after all goes before a later request may write there.
    const auto returned = [this] {
        std::lock_guard lock(m_runMutex);
        if (!m_abandoned)
            m_returned = true;
        else if (m_record.destination)
            std::remove(m_record.destination->path.GetPath());
        return m_abandoned;
    };
    const int32_t result = m_kind == RNDR_TASK_COMPRESS
                               ? m_plugIn.Compress(&m_record, &m_state, &status, returned)
                               : m_plugIn.Decompress(&m_record, &m_state, &status, returned);
    {
        std::lock_guard lock(m_runMutex);
        // Reported and left behind meanwhile: nothing here is awaited any more.
        if (m_abandoned)
            return;
        m_returned = true;
    }
    m_outcome = status;
    m_error = result;
    Finish();
}

bool CRndrTask::Abandon() {
    std::optional<int32_t> progressId;
    {
        std::lock_guard lock(m_runMutex);
        if (m_returned)
            return false;
        m_abandoned = true;
        // Marked before the run can return: the run's return, which takes
        // this lock first, is what lets the next run clear the mark.
        m_plugIn.MarkNeverReturned();
        progressId = std::exchange(m_progressId, std::nullopt);
    }
    // Its worker will never mark the end: any other cancel waiting for it
    // stops waiting now.
    m_end->Set();
    RndrProgressGate::SetCurrent(nullptr, 0);
    try {
        if (progressId)
            CProgressHandler::Acquire()->RemoveTask(*progressId);
    } catch (const CVsmException&) {
    }
    CProcessManager::GetProcessManager()->EndCPUTask();
    return true;
}

void CRndrTask::FailWithoutWorker(int32_t error) {
    m_outcome = RNDR_OUTCOME_FAILED;
    m_error = error;
    CProcessManager::GetProcessManager()->BeginCPUTask();
    Finish();
}

void CRndrTask::Finish() {
    m_end->SetFinisher();
    RndrProgressGate::SetCurrent(nullptr, 0);
    std::optional<int32_t> progressId;
    {
        std::lock_guard lock(m_runMutex);
        progressId = m_progressId;
    }
    try {
        if (progressId)
            CProgressHandler::Acquire()->RemoveTask(*progressId);
    } catch (const CVsmException&) {
    }
    if (m_record.completed)
        m_record.completed(m_taskId, m_outcome, m_error);
    // The notification may remove this task: what follows keeps its own copies.
    const std::shared_ptr<RndrTaskEnd> end = m_end;
    const CId taskId = m_taskId;
    CRndrNotificationHandler& handler = m_handler;
    switch (m_outcome) {
    case RNDR_OUTCOME_DONE:
        handler.TaskCompleted(taskId);
        break;
    case RNDR_OUTCOME_FAILED:
        handler.TaskErrorOccured(taskId, m_error);
        break;
    default:
        handler.TaskCancelled(taskId);
        break;
    }
    CProcessManager::GetProcessManager()->EndCPUTask();
    end->Set();
}
