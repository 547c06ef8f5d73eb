/*
 * Joins the plug-in list to the task manager: selection and default calls go to the list, while
 * task, cancel and pause calls go to the manager. StartTask needs both, since it looks the plug-in
 * up by the kind in the record's parameters before it adds the task.
 */
#pragma once

#include "rendering/IRndrServices.h"
#include "rendering/RndrPlugInList.h"
#include "rendering/RndrTaskManager.h"

#include <memory>

// The rendering services: the task manager and the plug-in list.
class CRndrServices final : public IRndrServices {
public:
    CRndrServices();
    ~CRndrServices() override;

    int32_t LoadPlugIns(const std::vector<std::string>& folders);

    int32_t SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request) override;
    int32_t EnumeratePlugIns(std::vector<PlugInDescriptor>* out, const int32_t* renderClass,
                             const CId* dataKind) override;
    int32_t GetDefaultPlugIn(PlugInDescriptor* out, int32_t renderClass) override;
    int32_t SetDefaultPlugIn(const CId& id, int32_t renderClass) override;
    int32_t MakeMediaFileName(const DataLocator* source, const std::string& baseName,
                              int32_t compressed, int32_t unused, DataLocator* result) override;
    uint8_t SetDefaultRenderParameters(const CId& plugInId, int32_t renderClass) override;
    int32_t StartTask(const StRndrTaskRecord* record, CId* taskId, RndrTaskType kind) override;
    int32_t GetTask(StRndrTaskRecord** out, const CId& taskId) override;
    int32_t DeleteTask(const CId& taskId) override;
    int32_t CancelAllTasks() override;
    int32_t CancelRendering(const CId& assetId, int32_t renderClass) override;
    void SetPaused(bool paused) override;
    void SetCompressProgressCallback(RndrProgressCallback callback) override;
    void SetDecompressProgressCallback(RndrProgressCallback callback) override;

private:
    // The destructor cancels the tasks and resets this member first, because a task is added with
    // a pointer to a plug-in found in the list below.
    std::unique_ptr<CRndrTaskManager> m_taskManager;
    std::unique_ptr<CRndrPlugInList> m_plugIns;
};
