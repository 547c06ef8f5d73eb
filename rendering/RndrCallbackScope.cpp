#include "rendering/RndrCallbackScope.h"

#include <utility>
#include <vector>

namespace {

thread_local int t_depth = 0;
thread_local std::vector<std::function<void()>> t_deferred;

} // namespace

RndrCallbackScope::RndrCallbackScope() {
    ++t_depth;
}

RndrCallbackScope::~RndrCallbackScope() {
    if (t_depth > 1) {
        --t_depth;
        return;
    }
    // Still inside while the deferred work runs: what it defers in turn is
    // run in the same loop.
    while (!t_deferred.empty()) {
        std::function<void()> work = std::move(t_deferred.front());
        t_deferred.erase(t_deferred.begin());
        work();
    }
    --t_depth;
}

bool RndrCallbackScope::IsInside() {
    return t_depth > 0;
}

bool RndrCallbackScope::DeferToEnd(std::function<void()> work) {
    if (t_depth == 0)
        return false;
    t_deferred.push_back(std::move(work));
    return true;
}
