#pragma once

// The interface between the control application's rendering host and its codec
// plug-ins: every plug-in is a loadable module exporting the twelve C functions
// below under these names; the host binds them by name and keeps them in the
// order of StRndrPlugInEntryPoints. The records are C++ objects shared by both
// sides, which are always built from these headers.
//
// Memory: a plug-in makes its parameter block with NewRenderParameters and its
// media formats with CVsmAudioFormat::New; both come from VsmAllocate, which is
// the C heap (calloc) in every build. The host copies them at once and releases
// the plug-in's blocks with DeleteRenderParameters and CVsmMediaFormat::Delete.

#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "foundation/RenderParameters.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmAudioFormat.h"
#include "persistence/DataLocator.h"
#include "persistence/PlugInDescriptor.h"

#include <cstdint>
#include <string>

// The host sets count to the room it made; the plug-in overwrites it with its
// own number and fills the entries.
struct RndrDataKindList {
    int32_t count;
    CVesmarId* kinds;
};

struct RndrRendClassList {
    int32_t count;
    int32_t* classes;
};

// What the host asks of SelectRenderParameters.
struct StRndrSelectRequest {
    CId plugInId;                // the id the host picked the plug-in by
    CVsmAudioFormat** formatOut; // receives the source's format
    DataLocator source;          // only the path is read
    int32_t flag;                // 1; not read
    RendClassType renderClass;
};

// Called by the host's render task when a task starts and ends (task id,
// outcome, error); plug-ins do not call them.
using RndrTaskCallback = int32_t (*)(CVesmarId taskId, int32_t outcome, int32_t error);

// What a render task hands to DoPreProcessing (compress) and DoRendering
// (decompress).
struct StRndrTaskRecord {
    RenderParameters* params;      // the block SelectRenderParameters made
    CVsmMediaFormat* inputFormat;  // compress: the source's; decompress: the coded media's
    CVsmMediaFormat* outputFormat; // set by the plug-in on success
    DataLocator* source;
    DataLocator* destination;
    RndrTaskCallback started;
    RndrTaskCallback completed;
};

// Progress in percent, from the plug-in's worker thread.
using RndrProgressCallback = void (*)(int percent);

// The host's state word of a task (the plug-in stops after a pass when it
// holds RNDR_CONTROL_CANCELLED) and the status word a task ends with.
constexpr int32_t RNDR_CONTROL_CANCELLED = 4;
constexpr int32_t RNDR_STATUS_DONE = 1;
constexpr int32_t RNDR_STATUS_CANCELLED = 2;
constexpr int32_t RNDR_STATUS_FAILED = 3;

// The twelve exports; all return a result code (0 success).
using PfnGetNumberOfSupportedDataKinds = int32_t (*)(int32_t* count);
using PfnGetSupportedDataKinds = int32_t (*)(RndrDataKindList* list);
using PfnGetNumberOfSupportedRendClasses = int32_t (*)(int32_t* count);
using PfnGetSupportedRendClasses = int32_t (*)(RndrRendClassList* list);
using PfnGetPlugInId = int32_t (*)(CId* id);
using PfnSelectRenderParameters = int32_t (*)(RenderParameters** out, StRndrSelectRequest request);
using PfnSetDefaultRenderParameters = int32_t (*)(RendClassType renderClass,
                                                  const std::string* plugInPath);
using PfnGetDescriptor = int32_t (*)(PlugInDescriptor* out);
using PfnDoPreProcessing = int32_t (*)(StRndrTaskRecord* task, int32_t* control, int32_t* status);
using PfnDoRendering = int32_t (*)(StRndrTaskRecord* task, int32_t* control, int32_t* status);
using PfnSetUpdateProgressCallback = int32_t (*)(RndrProgressCallback callback);

struct StRndrPlugInEntryPoints {
    PfnGetNumberOfSupportedDataKinds getNumberOfSupportedDataKinds;
    PfnGetSupportedDataKinds getSupportedDataKinds;
    PfnGetNumberOfSupportedRendClasses getNumberOfSupportedRendClasses;
    PfnGetSupportedRendClasses getSupportedRendClasses;
    PfnGetPlugInId getPlugInId;
    PfnSelectRenderParameters selectRenderParameters;
    PfnSetDefaultRenderParameters setDefaultRenderParameters;
    PfnGetDescriptor getDescriptor;
    PfnDoPreProcessing doPreProcessing;
    PfnDoRendering doRendering;
    PfnSetUpdateProgressCallback setUpdateProgressCompressCallback;
    PfnSetUpdateProgressCallback setUpdateProgressDecompressCallback;
};

// The export names in table order.
constexpr const char* kRndrPlugInExportNames[12] = {
    "GetNumberOfSupportedDataKinds",
    "GetSupportedDataKinds",
    "GetNumberOfSupportedRendClasses",
    "GetSupportedRendClasses",
    "GetPlugInId",
    "SelectRenderParameters",
    "SetDefaultRenderParameters",
    "GetDescriptor",
    "DoPreProcessing",
    "DoRendering",
    "SetUpdateProgressCompressCallback",
    "SetUpdateProgressDecompressCallback",
};
