#pragma once

#include "control/PlugInDesc.h"

#include <optional>
#include <string>

class IVsmControlServices;

// Which plug-ins the compression choosers offer, and the way back from a
// shown name to a plug-in.
namespace vsm::dialogs {

// The render class argument that asks for the plug-ins of every class.
inline constexpr int32_t kEveryRenderClass = 0;
inline constexpr int32_t kStandardRenderClass = 2;
inline constexpr int32_t kPreviewRenderClass = 3;

// Two retired plug-in ids, never offered even when installed.
bool IsHiddenPlugIn(const CVesmarId& id);

// The first plug-in of every class, in enumeration order, with exactly that
// name; nothing when none has it.
std::optional<CPlugInDesc> FindPlugInByName(IVsmControlServices& services, const std::string& name);

} // namespace vsm::dialogs
