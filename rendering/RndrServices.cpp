#include "rendering/RndrServices.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "rendering/RndrCallbackScope.h"
#include "rendering/RndrProgressSlots.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

std::mutex s_mutex; // guards the two below
IRndrServices* s_services = nullptr;
// Services deleted inside one of their callbacks that have not gone yet.
int s_going = 0;
std::condition_variable s_gone;

// Outside a callback, the services of before are gone before anything else
// is done with them: two never share the process's progress gate and slots.
void WaitUntilGone(std::unique_lock<std::mutex>& lock) {
    if (!RndrCallbackScope::IsInside())
        s_gone.wait(lock, [] { return s_going == 0; });
}

} // namespace

CRndrServices::CRndrServices()
    : m_taskManager(std::make_unique<CRndrTaskManager>()),
      m_plugIns(std::make_unique<CRndrPlugInList>()) {}

CRndrServices::~CRndrServices() {
    m_taskManager->CancelAllTasks();
    m_taskManager.reset();
    m_plugIns.reset();
}

int32_t CRndrServices::LoadPlugIns(const std::vector<std::string>& folders) {
    return m_plugIns->LoadPlugIns(folders);
}

int32_t CRndrServices::SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request) {
    return m_plugIns->SelectRenderParameters(out, std::move(request));
}

int32_t CRndrServices::EnumeratePlugIns(std::vector<PlugInDescriptor>* out,
                                        const int32_t* renderClass, const CId* dataKind) {
    return m_plugIns->EnumeratePlugIns(out, renderClass, dataKind);
}

int32_t CRndrServices::GetDefaultPlugIn(PlugInDescriptor* out, int32_t renderClass) {
    return m_plugIns->GetDefaultPlugIn(out, renderClass);
}

int32_t CRndrServices::SetDefaultPlugIn(const CId& id, int32_t renderClass) {
    return m_plugIns->SetDefaultPlugIn(id, renderClass);
}

int32_t CRndrServices::MakeMediaFileName(const DataLocator*, const std::string&, int32_t, int32_t,
                                         DataLocator*) {
    return VSM_E_NOT_IMPLEMENTED;
}

uint8_t CRndrServices::SetDefaultRenderParameters(const CId& plugInId, int32_t renderClass) {
    return m_plugIns->SetDefaultRenderParameters(plugInId, renderClass);
}

int32_t CRndrServices::StartTask(const StRndrTaskRecord* record, CId* taskId, RndrTaskType kind) {
    RndrCallbackScope scope; // a task may end, or be reported, on this thread
    if (!record || !record->params)
        return VSM_E_NULL_POINTER;
    CRndrPlugIn* plugIn = m_plugIns->FindPlugIn(CId(record->params->kind));
    if (!plugIn)
        return VSM_E_PLUGIN_NOT_FOUND;
    return m_taskManager->AddTask(record, taskId, plugIn, kind);
}

int32_t CRndrServices::GetTask(StRndrTaskRecord** out, const CId& taskId) {
    return m_taskManager->GetTask(taskId, out);
}

int32_t CRndrServices::DeleteTask(const CId& taskId) {
    return m_taskManager->DeleteTask(taskId);
}

int32_t CRndrServices::CancelAllTasks() {
    RndrCallbackScope scope; // a task may end, or be reported, on this thread
    return m_taskManager->CancelAllTasks();
}

int32_t CRndrServices::CancelRendering(const CId& assetId, int32_t renderClass) {
    RndrCallbackScope scope; // a task may end, or be reported, on this thread
    return m_taskManager->CancelRendering(assetId, renderClass);
}

void CRndrServices::SetPaused(bool paused) {
    m_taskManager->SetPaused(paused);
}

void CRndrServices::SetCompressProgressCallback(RndrProgressCallback callback) {
    SetRndrCompressProgressCallback(callback);
}

void CRndrServices::SetDecompressProgressCallback(RndrProgressCallback callback) {
    SetRndrDecompressProgressCallback(callback);
}

IRndrServices* CreateRndrServices() {
    std::unique_ptr<CRndrPlugInManagerDlImp> finder = std::make_unique<CRndrPlugInManagerDlImp>();
    return CreateRndrServices(finder->GetPlugInDirs());
}

IRndrServices* CreateRndrServices(const std::vector<std::string>& folders) {
    CLogScope scope(LOG_SOURCE_RNDR, "::CreateRndrServices");
    std::unique_lock lock(s_mutex);
    WaitUntilGone(lock);
    if (s_services)
        return s_services;
    try {
        auto services = std::make_unique<CRndrServices>();
        services->LoadPlugIns(folders);
        s_services = services.release();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "CreateRndrServices() failed");
        return nullptr;
    }
    return s_services;
}

IRndrServices* GetRndrServices() {
    std::lock_guard lock(s_mutex);
    return s_services;
}

void DeleteRndrServices() {
    {
        std::unique_lock lock(s_mutex);
        // Inside a callback of theirs (a worker reporting its end, a cancel
        // reporting the tasks it dropped) the services are still on this
        // thread's stack: they go once it has left them, and meanwhile cannot
        // be reached.
        if (s_services && RndrCallbackScope::IsInside()) {
            IRndrServices* going = std::exchange(s_services, nullptr);
            ++s_going;
            RndrCallbackScope::DeferToEnd([going] {
                delete going;
                std::lock_guard gone(s_mutex);
                --s_going;
                s_gone.notify_all();
            });
            return;
        }
        WaitUntilGone(lock);
    }
    // The running task's end is reported while the services can still be
    // reached.
    if (IRndrServices* services = GetRndrServices())
        services->CancelAllTasks();
    IRndrServices* gone;
    {
        std::lock_guard lock(s_mutex);
        gone = s_services;
        s_services = nullptr;
    }
    delete gone;
    // A callback of the running task may have deleted them while they were
    // being cancelled: their end, on the worker, is waited for as well.
    std::unique_lock lock(s_mutex);
    WaitUntilGone(lock);
}
