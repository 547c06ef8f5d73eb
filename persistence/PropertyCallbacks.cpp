#include "persistence/PropertyCallbacks.h"

#include "foundation/VsmEditRate.h"
#include "persistence/EditRateProperty.h"
#include "persistence/ScalarProperties.h"
#include "persistence/VesmarIdProperty.h"

#include <atomic>
#include <mutex>

#ifndef VSM_CONTROL_BUILD
namespace {

std::atomic<CPostFlagsProp::RenderingHook> g_renderingHook{nullptr};
std::atomic<CVesmarIdProp::ReferenceHook> g_referenceHook{nullptr};
std::atomic<CEditRateProp::ContainerHook> g_containerHook{nullptr};
// Handle calls on several threads read one reference at once, each inside
// the registry's shared section, and the first read of a dead one forgets it:
// the stored id is read and rewritten under this lock, never held across the
// lookup.
std::mutex g_referencesLock;

} // namespace

void CPostFlagsProp::SetRenderingHook(RenderingHook hook) {
    g_renderingHook.store(hook);
}

void CVesmarIdProp::SetReferenceHook(ReferenceHook hook) {
    g_referenceHook.store(hook);
}

void CEditRateProp::SetContainerHook(ContainerHook hook) {
    g_containerHook.store(hook);
}
#endif

bool CPostFlagsProp::OnSetPostFlags(CInt32Property& property, CPersistent* owner,
                                    const int32_t& value) {
    property.StoreValue(value);
#ifndef VSM_CONTROL_BUILD
    if (RenderingHook hook = g_renderingHook.load())
        hook(owner, value);
#else
    (void)owner;
#endif
    return true;
}

CId CVesmarIdProp::OnGetVesmarId(CVesmarIdProperty& property, CPersistent* owner) {
#ifndef VSM_CONTROL_BUILD
    if (ReferenceHook hook = g_referenceHook.load()) {
        CId stored = CId::NoId();
        {
            const std::lock_guard lock(g_referencesLock);
            stored = property.GetStoredValue();
        }
        const CId read = hook(owner, stored);
        if (read != stored) {
            const std::lock_guard lock(g_referencesLock);
            // Another thread may have forgotten it first.
            if (property.GetStoredValue() == stored)
                property.StoreValue(read);
        }
        return read;
    }
#else
    (void)owner;
#endif
    return property.GetStoredValue();
}

CVsmEditRate CEditRateProp::OnGetEditRate(CEditRateProperty& property, CPersistent* owner) {
    const CVsmEditRate& stored = property.GetStoredValue();
#ifndef VSM_CONTROL_BUILD
    if (ContainerHook hook = g_containerHook.load())
        return hook(owner, property.GetId(), stored);
    return stored;
#else
    (void)owner;
    if (stored.IsSameAsContainer())
        return CVsmEditRate();
    return stored;
#endif
}
