#pragma once

#include "channel/MsgHandler.h"
#include "foundation/Id.h"
#include "foundation/RecursiveLock.h"
#include "rendering/AssetTask.h"
#include "rendering/IRndrTaskOwner.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IVqsControlServicesEvents;
struct CVsmMsg;

// The receiver of the library's rendering requests (handler 2): compress (200)
// and decompress (201) start a render task, cancel (202) and cancel all (203)
// stop them. When a task ends, on its worker thread, the glue reports it to
// the library through the events stub (406 to 409), removes partial output
// and forgets the request.
//
// Each handler owns and frees the block it is given; it returns its result
// code (0 when the task started), the reply of the library's send. The glue never
// holds its lock while it calls the rendering services or the stub.
class CRndrServicesGlue final : public CMsgHandler, public IRndrTaskOwner {
public:
    explicit CRndrServicesGlue(IVqsControlServicesEvents* stub);
    ~CRndrServicesGlue() override;

    int32_t CompressMedia(CVsmMsg* block);
    int32_t MungeMedia(CVsmMsg* block);
    int32_t CancelMedia(CVsmMsg* block);
    int32_t CancelAllMedia(CVsmMsg* block);

    // The two callbacks of every task record.
    static int32_t TaskStartedCallback(CVesmarId taskId, int32_t outcome, int32_t error);
    static int32_t RenderingCompleteCallback(CVesmarId taskId, int32_t outcome, int32_t error);

    // Tells the user once per plug-in that a file needs it.
    void ReportMissingPlugIn(const PlugInDescriptor& plugIn, const std::string& sourcePath);

    bool IsTaskFor(const CId& taskId, const CId& assetId, int32_t renderClass) override;
    int32_t ReportCancelled(const CId& taskId) override;

private:
    struct Request;
    // Choose the plug-in and locators of an accepted request and start it.
    int32_t StartCompression(Request& request);
    int32_t StartDecompression(Request& request);
    // Starts the request's task and files its record under the task id
    // before anyone can hear of the task's end.
    int32_t Start(Request& request, std::unique_ptr<CAssetTask> assetTask, int32_t kind);
    int32_t Complete(const CId& taskId, int32_t outcome, int32_t error);
    std::unique_ptr<CAssetTask> TakeAssetTask(const CId& taskId, int32_t* result);
    void ReportFailed(const CAssetTask& assetTask, int32_t code);

    CRecursiveLock m_lock; // guards the map and the reported plug-ins
    std::vector<CVesmarId> m_reportedPlugIns;
    IVqsControlServicesEvents* m_stub;
    std::map<CId, std::unique_ptr<CAssetTask>> m_assetTasks;
    // Held from a task's start until its record is filed; a task's end waits
    // for it, so that no report is lost to an early end. Recursive: a task that
    // cannot start ends on the starting thread.
    std::recursive_mutex m_starting;
};

// Makes a new glue the process's one (the previous one goes once the new one
// has registered), reporting through stub.
void CreateRndrServicesGlue(IVqsControlServicesEvents* stub);
// The process's glue, held for as long as the caller keeps it; null before
// the first logon.
std::shared_ptr<CRndrServicesGlue> GetRndrServicesGlue();
void DeleteRndrServicesGlue();
