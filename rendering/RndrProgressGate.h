#pragma once

#include <cstdint>
#include <memory>

class CProgressHandler;

// The process-wide state between the running render task and the plug-in's
// progress reports: the progress task they go to, and the pause gate that
// holds a report (and so the plug-in) while rendering is paused.
namespace RndrProgressGate {

// The running task's progress entry; a null handler or id 0 when none runs.
void SetCurrent(std::shared_ptr<CProgressHandler> handler, int32_t progressId);
// The host's progress callback of both directions: waits while paused, then
// sets the running task's progress to the percent.
void OnPluginProgress(int percent);
// Pausing again or resuming again changes nothing; resuming lets a waiting
// report go on.
void SetPaused(bool paused);
bool IsPaused();

} // namespace RndrProgressGate
