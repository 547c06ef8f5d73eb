#pragma once

#include <memory>

class CRndrPlugIn;
class CRndrTask;

// What a plug-in that never returned may still reach from its worker: the
// task it runs and the plug-in object with its loaded library. Kept, still
// reachable, for the rest of the process.
namespace RndrLeftBehind {

void Keep(std::unique_ptr<CRndrTask> task);
void Keep(std::unique_ptr<CRndrPlugIn> plugIn);

} // namespace RndrLeftBehind
