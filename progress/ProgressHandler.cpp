/*
 * Keeps the running progress tasks by id and derives one status text from them for a sink. A
 * change to a task goes through Find, the task's own setter and Notify, whose result decides
 * whether RefreshStatusText picks the task to show and passes its text on. m_lock covers the
 * tasks, the weights and the last text; s_instanceMutex covers the shared instance and the sink.
 * Where both are needed, m_lock is taken first, and that order must be kept to avoid a deadlock.
 */
#include "progress/ProgressHandler.h"

#include "foundation/ErrorCodes.h"
#include "foundation/VsmException.h"
#include "persistence/Status.h"
#include "progress/AggregateTask.h"
#include "progress/TimeTask.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace vsm::progress;

namespace {

constexpr int32_t kLockMilliseconds = 30000;

std::mutex s_instanceMutex;
std::shared_ptr<CProgressHandler> s_instance;
CProgressHandler::StatusTextSink s_sink;

// A missing status object counts as not receiving.
bool ReceivingDelivery() {
    CStatus* status = CStatus::GetStatus();
    return status && status->GetMode() == APP_MODE_RECEIVE_DELIVERY;
}

} // namespace

// Holds the handler's lock for a scope. If the lock is not had within kLockMilliseconds the
// constructor throws, and the destructor then does not run, so a lock that was not taken is not
// released. Methods here nest guards on one thread, which needs the lock to be recursive.
class CProgressHandler::Guard {
public:
    explicit Guard(CRecursiveLock& lock) : m_lock(lock) {
        if (!m_lock.Lock(kLockMilliseconds))
            throw CVsmNonFatalException(VSM_E_TIMEOUT, CVesmarId::NoId(), __LINE__, __FILE__,
                                        "Acquire lock timeout");
    }
    ~Guard() { m_lock.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CRecursiveLock& m_lock;
};

CProgressHandler::CProgressHandler() = default;

CProgressHandler::~CProgressHandler() {
    m_tasks.clear(); // before the weights they read
}

std::shared_ptr<CProgressHandler> CProgressHandler::Acquire() {
    std::lock_guard lock(s_instanceMutex);
    if (!s_instance)
        s_instance = std::make_shared<CProgressHandler>();
    return s_instance;
}

// The raw pointer does not keep the handler alive. A caller that must outlast DeleteInstance holds
// the result of Acquire instead.
CProgressHandler* CProgressHandler::GetInstance() {
    return Acquire().get();
}

void CProgressHandler::DeleteInstance() {
    // Declared outside the inner block so that the handler, if this was its last owner, is
    // destroyed after s_instanceMutex is released. The move leaves s_instance null, and the next
    // Acquire makes a new handler.
    std::shared_ptr<CProgressHandler> gone;
    {
        std::lock_guard lock(s_instanceMutex);
        gone = std::move(s_instance);
    }
}

// The new sink is not called here; it first hears of the next change that RefreshStatusText finds.
void CProgressHandler::SetStatusTextSink(StatusTextSink sink) {
    std::lock_guard lock(s_instanceMutex);
    s_sink = std::move(sink);
}

// A task already under this id is replaced and destroyed. The new task is built before this call,
// so an exception from its constructor leaves the map as it was.
bool CProgressHandler::Put(int32_t id, TaskPtr task) {
    TaskPtr& slot = m_tasks[id];
    slot = std::move(task);
    return slot->Notify();
}

// The lock must be held for as long as the result is used, since RemoveTask on another thread
// could otherwise delete the task.
vsm::progress::CProgressTask* CProgressHandler::Find(int32_t id) {
    const auto found = m_tasks.find(id);
    return found == m_tasks.end() ? nullptr : found->second.get();
}

void CProgressHandler::NotifyAndRefresh(vsm::progress::CProgressTask& task) {
    if (task.Notify())
        RefreshStatusText();
}

void CProgressHandler::AddIndeterminateTask(int32_t id, const std::string& text, int32_t priority,
                                            bool busy, ProgressTaskCallback callback) {
    Guard guard(m_lock);
    if (Put(id, std::make_unique<CIndeterminateTask>(text, priority, busy, std::move(callback))))
        RefreshStatusText();
}

// A new task with progress shows in the status bar only once it reports, or at
// once when a window follows it.
void CProgressHandler::AddPercentageTask(int32_t id, const std::string& status,
                                         const std::string& title, int64_t total,
                                         int32_t priority) {
    Guard guard(m_lock);
    // The test is negated, unlike in AddIndeterminateTask and NotifyAndRefresh: the text is
    // refreshed here when the first Notify returns false.
    if (!Put(id, std::make_unique<CPercentageTask>(status, title, total, priority)))
        RefreshStatusText();
}

void CProgressHandler::AddCountTask(int32_t id, const std::string& status, const std::string& title,
                                    int64_t total, int32_t priority,
                                    ProgressTaskCallback callback) {
    Guard guard(m_lock);
    if (!Put(id, std::make_unique<CCountTask>(status, title, total, priority, std::move(callback))))
        RefreshStatusText();
}

void CProgressHandler::AddTimeTask(int32_t id, const std::string& status, const std::string& title,
                                   int64_t total, int32_t priority, ProgressTaskCallback callback) {
    Guard guard(m_lock);
    if (!Put(id, std::make_unique<CTimeTask>(status, title, total, priority, std::move(callback))))
        RefreshStatusText();
}

void CProgressHandler::AddAggregateTask(int32_t id, const std::string& status,
                                        const std::string& title, int64_t totalBytes,
                                        bool receiving, ProgressTaskCallback callback) {
    Guard guard(m_lock);
    // The task keeps a reference to m_weights, so weights that change later also count for work
    // already done, from its next WeighWork on.
    if (!Put(id,
             std::make_unique<CAggregateTask>(status, title, totalBytes, receiving,
                                              std::move(callback), m_weights, ReceivingDelivery)))
        RefreshStatusText();
}

int32_t CProgressHandler::CreateIndeterminateTask(const std::string& text, int32_t priority,
                                                  bool busy, ProgressTaskCallback callback) {
    // Held across both steps, so no other thread can come between choosing the id and filling it.
    // The add below locks again on the same thread.
    Guard guard(m_lock);
    const int32_t id = NextId();
    AddIndeterminateTask(id, text, priority, busy, std::move(callback));
    return id;
}

int32_t CProgressHandler::CreatePercentageTask(const std::string& status, const std::string& title,
                                               int64_t total, int32_t priority) {
    Guard guard(m_lock);
    const int32_t id = NextId();
    AddPercentageTask(id, status, title, total, priority);
    return id;
}

int32_t CProgressHandler::CreateCountTask(const std::string& status, const std::string& title,
                                          int64_t total, int32_t priority,
                                          ProgressTaskCallback callback) {
    Guard guard(m_lock);
    const int32_t id = NextId();
    AddCountTask(id, status, title, total, priority, std::move(callback));
    return id;
}

int32_t CProgressHandler::CreateTimeTask(const std::string& status, const std::string& title,
                                         int64_t total, int32_t priority,
                                         ProgressTaskCallback callback) {
    Guard guard(m_lock);
    const int32_t id = NextId();
    AddTimeTask(id, status, title, total, priority, std::move(callback));
    return id;
}

void CProgressHandler::SetTaskDone(int32_t id, int64_t done) {
    Guard guard(m_lock);
    if (CProgressTask* task = Find(id)) {
        task->SetDone(done);
        NotifyAndRefresh(*task);
    }
}

void CProgressHandler::SetTaskTitle(int32_t id, const std::string& title) {
    Guard guard(m_lock);
    if (CProgressTask* task = Find(id)) {
        task->SetTitle(title);
        NotifyAndRefresh(*task);
    }
}

void CProgressHandler::SetTaskStatus(int32_t id, const std::string& status) {
    Guard guard(m_lock);
    if (CProgressTask* task = Find(id)) {
        task->SetStatus(status);
        NotifyAndRefresh(*task);
    }
}

void CProgressHandler::AddAggregateWork(int32_t id, int64_t amount, int32_t kind) {
    Guard guard(m_lock);
    // dynamic_cast gives null for a null pointer as well as for another type, so an unknown id and
    // a task of another kind are both ignored.
    if (auto* task = dynamic_cast<CAggregateTask*>(Find(id))) {
        task->AddWork(amount, kind);
        NotifyAndRefresh(*task);
    }
}

// A task of another kind keeps its state but is still notified. For an aggregate task with a
// positive total the given shares last only while ReceivingDelivery() is true; otherwise the
// Notify that follows has WeighWork compute them anew.
void CProgressHandler::SetAggregateShares(int32_t id, float network, float zlib, float lossless) {
    Guard guard(m_lock);
    CProgressTask* task = Find(id);
    if (!task)
        return;
    if (auto* aggregate = dynamic_cast<CAggregateTask*>(task))
        aggregate->SetShares(network, zlib, lossless);
    NotifyAndRefresh(*task);
}

// Nothing is notified here, so a new estimate shows when the text is next built. An unknown id
// fails both casts.
void CProgressHandler::ResetTaskTimer(int32_t id) {
    Guard guard(m_lock);
    CProgressTask* task = Find(id);
    if (auto* time = dynamic_cast<CTimeTask*>(task))
        time->Restart();
    else if (auto* aggregate = dynamic_cast<CAggregateTask*>(task))
        aggregate->ResetTimer();
}

void CProgressHandler::RemoveTask(int32_t id) {
    // Declared before the guard, so it is destroyed after it: the task's destructor runs once the
    // lock has been released.
    TaskPtr gone;
    Guard guard(m_lock);
    if (const auto found = m_tasks.find(id); found != m_tasks.end()) {
        gone = std::move(found->second);
        m_tasks.erase(found);
        // The text may name the task that just went.
        RefreshStatusText();
    }
}

void CProgressHandler::RemoveAllTasks() {
    Guard guard(m_lock);
    m_tasks.clear();
    m_statusText.clear();
}

void CProgressHandler::RefreshStatusText() {
    Guard guard(m_lock);
    // The map is ordered by id, so the last task of the highest priority has
    // the greatest id among its equals.
    CProgressTask* chosen = nullptr;
    // Using >= lets a later task win a tie: with priorities 5, 5 and 2 for ids 3, 7 and 9, task 7
    // is shown.
    for (const auto& [id, task] : m_tasks) {
        if (!chosen || task->GetPriority() >= chosen->GetPriority())
            chosen = task.get();
    }
    const std::string text = chosen ? chosen->GetText() : std::string();
    const bool busy = chosen ? chosen->GetFlag() : false;
    if (text == m_statusText && busy == m_busy)
        return;
    // Stored before the sink is called, so a refresh made from within the sink returns early if
    // the text is still the same.
    m_statusText = text;
    m_busy = busy;
    // The sink is copied under s_instanceMutex and called after its release, so it may call
    // SetStatusTextSink or Acquire. The handler's own lock is still held during the call, so a
    // sink must not wait for another thread that needs the handler.
    StatusTextSink sink;
    {
        std::lock_guard lock(s_instanceMutex);
        sink = s_sink;
    }
    if (sink)
        sink(text, busy);
}

// The weight methods add just the lock. Aggregate tasks read the same object directly, under the
// guard of the handler method that called them.
float CProgressHandler::GetSendWeight() {
    Guard guard(m_lock);
    return m_weights.GetSendWeight();
}

float CProgressHandler::GetReceiveWeight() {
    Guard guard(m_lock);
    return m_weights.GetReceiveWeight();
}

float CProgressHandler::GetZlibWeight() {
    Guard guard(m_lock);
    return m_weights.GetZlibWeight();
}

float CProgressHandler::GetQuibWeight() {
    Guard guard(m_lock);
    return m_weights.GetQuibWeight();
}

float CProgressHandler::GetStoredZlibWeight() {
    Guard guard(m_lock);
    return m_weights.GetStoredZlibWeight();
}

void CProgressHandler::SubmitSendWeight(float measured) {
    Guard guard(m_lock);
    m_weights.SubmitSendWeight(measured);
}

void CProgressHandler::SubmitReceiveWeight(float measured) {
    Guard guard(m_lock);
    m_weights.SubmitReceiveWeight(measured);
}

void CProgressHandler::SubmitZlibWeight(float measured) {
    Guard guard(m_lock);
    m_weights.SubmitZlibWeight(measured);
}

void CProgressHandler::SubmitQuibWeight(float measured) {
    Guard guard(m_lock);
    m_weights.SubmitQuibWeight(measured);
}

void CProgressHandler::ScaleZlibWeight(float factor) {
    Guard guard(m_lock);
    m_weights.ScaleZlibWeight(factor);
}

// Asks the task itself, whether or not it is the one in the status bar. No value means an unknown
// id, as distinct from an empty text.
std::optional<std::string> CProgressHandler::GetTaskText(int32_t id) {
    Guard guard(m_lock);
    if (CProgressTask* task = Find(id))
        return task->GetText();
    return std::nullopt;
}

// Gives what the last refresh stored and does not build the text again, so a remaining time in it
// may be older than what GetTaskText returns.
std::pair<std::string, bool> CProgressHandler::GetStatusText() {
    Guard guard(m_lock);
    return {m_statusText, m_busy};
}
