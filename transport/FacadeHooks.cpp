/*
 * Keeps one process-wide hooks pointer, so callers get a usable object even while none, or null,
 * is set.
 */
#include "transport/FacadeHooks.h"

#include <atomic>

namespace {

class CAbsentHooks : public IFacadeHooks {};

CAbsentHooks s_absentHooks;
std::atomic<IFacadeHooks*> s_hooks{nullptr};

} // namespace

IFacadeHooks& FacadeHooks() {
    IFacadeHooks* hooks = s_hooks.load();
    return hooks ? *hooks : s_absentHooks;
}

void SetFacadeHooks(IFacadeHooks* hooks) {
    s_hooks.store(hooks);
}
