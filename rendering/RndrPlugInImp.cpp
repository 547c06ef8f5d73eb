/*
 * Opens a plug-in library with the dynamic loader and fills the table of exports that callers use.
 * Load is all or nothing: one missing export closes the library again and drops the table. The
 * table exists just as long as the library is open, so a null table tells callers that nothing is
 * loaded.
 */
#include "rendering/RndrPlugInImp.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"

#include <dlfcn.h>

namespace {

// The type of the slot decides the cast, so the table's declaration must match the export's real
// signature. The slot is left alone when the name is not found.
template <typename Function> bool Bind(void* module, const char* name, Function& slot) {
    void* address = dlsym(module, name);
    if (!address)
        return false;
    slot = reinterpret_cast<Function>(address);
    return true;
}

// The order in which the exports are looked up: the id first.
bool BindAll(void* module, StRndrPlugInEntryPoints& t) {
    // Stops at the first missing name, leaving the table partly filled; Load then discards it.
    return Bind(module, "GetPlugInId", t.getPlugInId) &&
           Bind(module, "GetNumberOfSupportedDataKinds", t.getNumberOfSupportedDataKinds) &&
           Bind(module, "GetSupportedDataKinds", t.getSupportedDataKinds) &&
           Bind(module, "GetNumberOfSupportedRendClasses", t.getNumberOfSupportedRendClasses) &&
           Bind(module, "GetSupportedRendClasses", t.getSupportedRendClasses) &&
           Bind(module, "SelectRenderParameters", t.selectRenderParameters) &&
           Bind(module, "SetDefaultRenderParameters", t.setDefaultRenderParameters) &&
           Bind(module, "GetDescriptor", t.getDescriptor) &&
           Bind(module, "DoPreProcessing", t.doPreProcessing) &&
           Bind(module, "DoRendering", t.doRendering) &&
           Bind(module, "SetUpdateProgressCompressCallback", t.setUpdateProgressCompressCallback) &&
           Bind(module, "SetUpdateProgressDecompressCallback",
                t.setUpdateProgressDecompressCallback);
}

} // namespace

int32_t CRndrPlugInDlImp::Load(const std::string& path) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrPlugInImp::Load");
    // Loading again on the same object first closes the earlier library, whose handle would
    // otherwise be overwritten.
    Unload();
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        // Read once into a local, since dlerror clears the message as it returns it and a second
        // call would give null.
        const char* why = dlerror();
        VSM_LOG(LOG_LEVEL_WARNING, "Cannot load " << path << ": " << (why ? why : "?"));
        return VSM_E_PLUGIN_LOAD;
    }
    m_entryPoints = std::make_unique<StRndrPlugInEntryPoints>();
    if (!BindAll(m_module, *m_entryPoints)) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "FATAL ERROR: Unable to resolve dynamic link symbol in PlugIn. " << path);
        Unload();
        return VSM_E_PLUGIN_SYMBOLS;
    }
    return VSM_OK;
}

void CRndrPlugInDlImp::Unload() {
    // The table goes before the library is closed, so no pointer into unmapped code stays
    // reachable through it.
    m_entryPoints.reset();
    if (m_module) {
        dlclose(m_module);
        m_module = nullptr;
    }
}
