#include "persistence/PropertyCallbacks.h"

#include "foundation/VsmEditRate.h"
#include "persistence/EditRateProperty.h"
#include "persistence/ScalarProperties.h"
#include "persistence/VesmarIdProperty.h"

#include <atomic>

#ifndef VSM_CONTROL_BUILD
namespace {

std::atomic<CPostFlagsProp::RenderingHook> g_renderingHook{nullptr};
std::atomic<CVesmarIdProp::ReferenceHook> g_referenceHook{nullptr};
std::atomic<CEditRateProp::ContainerHook> g_containerHook{nullptr};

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
        const CId read = hook(owner, property.GetStoredValue());
        if (read != property.GetStoredValue())
            property.StoreValue(read);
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
