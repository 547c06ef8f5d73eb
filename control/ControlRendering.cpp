/*
 * Puts the rendering services behind free functions, so that callers need not handle their
 * pointer. Start creates the services and hooks up progress reporting, AttachGlue creates the glue
 * from the given event stub, and Stop deletes both. The other functions look the services up on
 * each call and return a fixed result when there are none.
 */
#include "control/ControlRendering.h"

#include "foundation/ErrorCodes.h"
#include "rendering/IRndrServices.h"
#include "rendering/RndrProgressGate.h"
#include "rendering/RndrServicesGlue.h"

namespace ControlRendering {

bool Start() {
    IRndrServices* services = CreateRndrServices();
    if (!services)
        return false;
    services->SetCompressProgressCallback(&RndrProgressGate::OnPluginProgress);
    services->SetDecompressProgressCallback(&RndrProgressGate::OnPluginProgress);
    return true;
}

void Stop() {
    DeleteRndrServices();
    DeleteRndrServicesGlue();
}

void AttachGlue(IVqsControlServicesEvents* stub) {
    CreateRndrServicesGlue(stub);
}

int32_t EnumeratePlugIns(std::vector<CPlugInDesc>* out, int32_t renderClass) {
    IRndrServices* services = GetRndrServices();
    if (!services)
        return VSM_E_PLUGIN_NOT_FOUND;
    // Class 0 goes down as a null pointer, any other class by address: 2 arrives as a pointer to
    // 2.
    return services->EnumeratePlugIns(out, renderClass == 0 ? nullptr : &renderClass, nullptr);
}

int32_t GetDefaultPlugIn(int32_t renderClass, CId* out) {
    IRndrServices* services = GetRndrServices();
    if (!services)
        return VSM_E_PLUGIN_NOT_FOUND;
    PlugInDescriptor descriptor{CVesmarId(0, 0, 0, 0), "", "", ""};
    const int32_t result = services->GetDefaultPlugIn(&descriptor, renderClass);
    // The caller's id is written only on VSM_OK; after a failure it keeps its old value.
    if (result == VSM_OK && out)
        *out = CId(descriptor.id);
    return result;
}

int32_t SetDefaultPlugIn(const CId& plugInId, int32_t renderClass) {
    IRndrServices* services = GetRndrServices();
    return services ? services->SetDefaultPlugIn(plugInId, renderClass) : VSM_E_PLUGIN_NOT_FOUND;
}

int32_t SelectRenderParameters(const CId& plugInId, int32_t renderClass) {
    IRndrServices* services = GetRndrServices();
    return services ? services->SetDefaultRenderParameters(plugInId, renderClass) : 3;
}

int32_t CancelAllTasks() {
    IRndrServices* services = GetRndrServices();
    // With no services there is nothing to cancel, which counts as success.
    return services ? services->CancelAllTasks() : VSM_OK;
}

} // namespace ControlRendering
