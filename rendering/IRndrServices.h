#pragma once

#include "codec/RenderPlugIn.h"
#include "foundation/Id.h"
#include "rendering/RndrTaskTypes.h"

#include <cstdint>
#include <vector>

// The control application's one entry to rendering: plug-ins and their
// defaults, render parameters, and the render tasks. The operations keep
// their order.
class IRndrServices {
public:
    virtual int32_t SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request) = 0;
    virtual int32_t EnumeratePlugIns(std::vector<PlugInDescriptor>* out, const int32_t* renderClass,
                                     const CId* dataKind) = 0;
    virtual int32_t GetDefaultPlugIn(PlugInDescriptor* out, int32_t renderClass) = 0;
    virtual int32_t SetDefaultPlugIn(const CId& id, int32_t renderClass) = 0;
    // Kept for the interface's order; nothing needs such names (0x84140101).
    virtual int32_t MakeMediaFileName(const DataLocator* source, const std::string& baseName,
                                      int32_t compressed, int32_t unused, DataLocator* result) = 0;
    virtual uint8_t SetDefaultRenderParameters(const CId& plugInId, int32_t renderClass) = 0;
    // The plug-in is the one whose id is the kind of the record's parameter
    // block: 0x8804A003 when none has it.
    virtual int32_t StartTask(const StRndrTaskRecord* record, CId* taskId, RndrTaskType kind) = 0;
    virtual int32_t GetTask(StRndrTaskRecord** out, const CId& taskId) = 0;
    virtual int32_t DeleteTask(const CId& taskId) = 0;
    // Return once every cancelled task has reported.
    virtual int32_t CancelAllTasks() = 0;
    virtual int32_t CancelRendering(const CId& assetId, int32_t renderClass) = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual void SetCompressProgressCallback(RndrProgressCallback callback) = 0;
    virtual void SetDecompressProgressCallback(RndrProgressCallback callback) = 0;
    // Cancels every task and waits for the running one, then unloads the
    // plug-ins.
    virtual ~IRndrServices() = default;
};

// Makes the process's rendering services once, loading the plug-ins of
// folders (the finder's own folders when none are given); later calls return
// them. Null, logged, when they cannot be made.
IRndrServices* CreateRndrServices();
IRndrServices* CreateRndrServices(const std::vector<std::string>& folders);
// Null before creation and after deletion.
IRndrServices* GetRndrServices();
// Cancels every task and deletes the services. Called inside one of their
// callbacks, it makes them unreachable at once and deletes them when the
// callback has returned; elsewhere it returns once they are gone.
void DeleteRndrServices();
