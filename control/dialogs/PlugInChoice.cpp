/*
 * Tests an id against the two that are kept from the choosers, and looks a plug-in up by name
 * among those the services enumerate.
 */
#include "control/dialogs/PlugInChoice.h"

#include "control/IVsmControlServices.h"
#include "rendering/RndrPlugInList.h"

namespace vsm::dialogs {

bool IsHiddenPlugIn(const CVesmarId& id) {
    const CId plugIn(id);
    return plugIn == RNDR_OBSOLETE_PLUGIN_ID_1 || plugIn == RNDR_OBSOLETE_PLUGIN_ID_2;
}

std::optional<CPlugInDesc> FindPlugInByName(IVsmControlServices& services,
                                            const std::string& name) {
    for (const CPlugInDesc& plugIn : services.EnumeratePlugIns(kEveryRenderClass)) {
        // A later plug-in with the same name can't be reached this way.
        if (plugIn.name == name)
            return plugIn;
    }
    return std::nullopt;
}

} // namespace vsm::dialogs
