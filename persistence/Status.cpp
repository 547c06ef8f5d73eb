/*
 * Keeps one lazily created status record, guards its fields with a mutex, and runs the modal
 * bracket around the delivery. BeginModal and EndModal count nesting depth; only the outermost
 * pair touches the delivery, through function objects copied from a static hook. EndModal then
 * drains the queue that QueueDeferredAction fills. Three mutexes split the work: one for the
 * instance pointer, one for the hook, one for the record's fields. Hooks and deferred actions are
 * called with none of them held.
 */
#include "persistence/Status.h"

#ifdef VSM_CONTROL_BUILD

#include <new>

namespace {

std::mutex s_instanceMutex;
CStatus* s_instance = nullptr;

// The hook lives outside the instance, so it can be installed before the record exists and it
// survives Delete.
std::mutex s_hookMutex;
CStatus::DeliveryHook s_deliveryHook;

} // namespace

CStatus* CStatus::GetStatus() {
    std::lock_guard lock(s_instanceMutex);
    // A failed allocation yields null and leaves the pointer null, so the next call tries again.
    if (!s_instance)
        s_instance = new (std::nothrow) CStatus();
    return s_instance;
}

void CStatus::Delete() {
    std::lock_guard lock(s_instanceMutex);
    // Pointers handed out earlier dangle from here on; the next GetStatus builds a new record with
    // default fields.
    delete s_instance;
    s_instance = nullptr;
}

void CStatus::SetDeliveryHook(DeliveryHook hook) {
    std::lock_guard lock(s_hookMutex);
    s_deliveryHook = std::move(hook);
}

CStatus::~CStatus() = default;

bool CStatus::DeliveryPaused() {
    std::function<bool()> isPaused;
    {
        // Copy under the lock, call after it: a hook that itself calls SetDeliveryHook would
        // otherwise lock this non-recursive mutex twice.
        std::lock_guard lock(s_hookMutex);
        isPaused = s_deliveryHook.isPaused;
    }
    return isPaused ? isPaused() : false;
}

void CStatus::PauseDelivery(bool paused) {
    std::function<void(bool)> setPaused;
    {
        std::lock_guard lock(s_hookMutex);
        setPaused = s_deliveryHook.setPaused;
    }
    if (setPaused)
        setPaused(paused);
}

void CStatus::BeginModal() {
    {
        std::lock_guard lock(m_mutex);
        // Only the step from 0 to 1 goes on. A nested call would read the pause set by the outer
        // one and overwrite the state to restore.
        if (m_modalDepth++ > 0)
            return;
    }
    // The hook runs without the record's lock: the delivery may read the record.
    const bool paused = DeliveryPaused();
    {
        std::lock_guard lock(m_mutex);
        m_rememberedPause = paused;
    }
    PauseDelivery(true);
}

int32_t CStatus::EndModal() {
    bool restore = false;
    {
        std::lock_guard lock(m_mutex);
        // An unmatched call leaves here, touching neither the delivery nor the queue.
        if (m_modalDepth <= 0)
            return m_modalDepth;
        // With two sections open the depth drops from 2 to 1 and 1 is returned; the delivery stays
        // paused until the call that reaches 0.
        if (--m_modalDepth > 0)
            return m_modalDepth;
        restore = m_rememberedPause;
    }
    PauseDelivery(restore);
    // Each action leaves the queue before it runs, so a modal bracket inside an
    // action cannot run it a second time; actions it queues run here too.
    for (;;) {
        DeferredAction action = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // The depth is checked again each round: if a section has been opened meanwhile and is
            // still open, the remaining actions wait for its end.
            if (m_deferred.empty() || m_modalDepth > 0)
                break;
            action = m_deferred.front();
            m_deferred.pop_front();
        }
        // Runs unlocked, since an action may queue another or open a section, and both take
        // m_mutex. A null entry is dropped.
        if (action)
            action();
    }
    std::lock_guard lock(m_mutex);
    return m_modalDepth;
}

bool CStatus::IsModal() const {
    std::lock_guard lock(m_mutex);
    return m_modalDepth > 0;
}

std::optional<bool> CStatus::PauseAfterModal() const {
    std::lock_guard lock(m_mutex);
    return m_modalDepth > 0 ? std::optional<bool>(m_rememberedPause) : std::nullopt;
}

bool CStatus::SetPauseAfterModal(bool paused) {
    std::lock_guard lock(m_mutex);
    if (m_modalDepth <= 0)
        return false;
    m_rememberedPause = paused;
    return true;
}

// Queuing starts nothing: an action added while no section is open waits until the next outermost
// EndModal.
int32_t CStatus::QueueDeferredAction(DeferredAction action) {
    std::lock_guard lock(m_mutex);
    m_deferred.push_back(action);
    return static_cast<int32_t>(m_deferred.size());
}

// The getter's return value is copied before the lock guard is released, so a concurrent setter
// cannot change a text halfway through the copy.
#define VSM_STATUS_FIELD(Type, Name, member)                                                       \
    Type CStatus::Get##Name() const {                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }                                                                                              \
    void CStatus::Set##Name(const Type& value) {                                                   \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }

VSM_STATUS_FIELD(std::string, SessionName, m_sessionName)
VSM_STATUS_FIELD(std::string, ProjectName, m_projectName)
VSM_STATUS_FIELD(std::string, CreatorName, m_creatorName)
VSM_STATUS_FIELD(std::string, ProjectCreatorName, m_projectCreatorName)
VSM_STATUS_FIELD(std::string, DeliveryLocation, m_deliveryLocation)
VSM_STATUS_FIELD(std::string, DownloadFolder, m_downloadFolder)
VSM_STATUS_FIELD(std::string, DeliveryName, m_deliveryName)
VSM_STATUS_FIELD(std::string, SenderName, m_senderName)
VSM_STATUS_FIELD(std::string, OwnerName, m_ownerName)
VSM_STATUS_FIELD(std::string, UserName, m_userName)

#undef VSM_STATUS_FIELD

#define VSM_STATUS_VALUE(Type, Name, member)                                                       \
    Type CStatus::Get##Name() const {                                                              \
        std::lock_guard lock(m_mutex);                                                             \
        return member;                                                                             \
    }                                                                                              \
    void CStatus::Set##Name(Type value) {                                                          \
        std::lock_guard lock(m_mutex);                                                             \
        member = value;                                                                            \
    }

VSM_STATUS_VALUE(int32_t, SessionId, m_sessionId)
VSM_STATUS_VALUE(int32_t, ProjectId, m_projectId)
VSM_STATUS_VALUE(int32_t, UserId, m_userId)
VSM_STATUS_VALUE(bool, Sorvane, m_sorvane)
VSM_STATUS_VALUE(AppMode, Mode, m_mode)

#undef VSM_STATUS_VALUE

#endif
