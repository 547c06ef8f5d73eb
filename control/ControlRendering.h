#pragma once

#include "control/PlugInDesc.h"
#include "foundation/Id.h"

#include <cstdint>
#include <vector>

class IVqsControlServicesEvents;

// The control services' door to the rendering host, in the forms the
// compression preferences and the session operations use.
namespace ControlRendering {

// Makes the rendering services with the plug-ins of the plug-in folders, and
// hands them the host's progress callbacks; false when they cannot be made
// (every rendering request is then refused).
bool Start();
// Cancels every task, waits for the running one and unloads the plug-ins.
void Stop();
// At every logon: a new glue answers the library's rendering requests and
// reports through stub.
void AttachGlue(IVqsControlServicesEvents* stub);

// The loaded plug-ins that serve the class; class 0: those of every class.
int32_t EnumeratePlugIns(std::vector<CPlugInDesc>* out, int32_t renderClass);
// 0 and the id when a default exists, 0x00040107 when none does.
int32_t GetDefaultPlugIn(int32_t renderClass, CId* out);
int32_t SetDefaultPlugIn(const CId& plugInId, int32_t renderClass);
// Lets the plug-in show its settings for the class (the low byte of its
// result; 3 when no plug-in has the id).
int32_t SelectRenderParameters(const CId& plugInId, int32_t renderClass);
// Cancels every queued and running task; returns once they have reported.
int32_t CancelAllTasks();

} // namespace ControlRendering
