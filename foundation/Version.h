#pragma once

#include "platform/Export.h"

#include <string>

// The product version of this build, "2.7.x.0".
VSM_EXPORT std::string GetModuleProductVersion();
VSM_EXPORT std::string GetProductVersion();

// True when both texts have the same leading number and the same part after
// their third dot: 2.7.511.0 and 2.9.3.0 are compatible, 2.7.511.0 and
// 2.7.511.1 are not, and a text with fewer than three dots matches nothing.
VSM_EXPORT bool AreVersionsCompatible(const std::string& first, const std::string& second);
