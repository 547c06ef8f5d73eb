#include "rendering/RndrLeftBehind.h"

#include "rendering/RndrPlugIn.h"
#include "rendering/RndrTask.h"

#include <mutex>
#include <vector>

namespace {

struct Kept {
    std::mutex mutex;
    std::vector<std::unique_ptr<CRndrTask>> tasks;
    std::vector<std::unique_ptr<CRndrPlugIn>> plugIns;
};

// Never destroyed: a worker may still be inside what it holds at exit.
Kept& TheKept() {
    static Kept* const kept = new Kept;
    return *kept;
}

} // namespace

namespace RndrLeftBehind {

void Keep(std::unique_ptr<CRndrTask> task) {
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    kept.tasks.push_back(std::move(task));
}

void Keep(std::unique_ptr<CRndrPlugIn> plugIn) {
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    kept.plugIns.push_back(std::move(plugIn));
}

} // namespace RndrLeftBehind
