#pragma once

#include <functional>

// Marks the stretch in which the rendering services may call the host back on
// this thread (a render worker's whole run, a request that reports cancelled
// tasks). Work that must not happen under such a callback, the deletion of the
// services it runs in, is deferred to the end of the outermost scope.
class RndrCallbackScope {
public:
    RndrCallbackScope();
    // Runs the deferred work when it is the outermost scope of its thread.
    ~RndrCallbackScope();
    RndrCallbackScope(const RndrCallbackScope&) = delete;
    RndrCallbackScope& operator=(const RndrCallbackScope&) = delete;

    static bool IsInside();
    // Keeps work for the end of the outermost scope; false (work dropped)
    // outside any scope.
    static bool DeferToEnd(std::function<void()> work);
};
