#pragma once

#include "foundation/Id.h"
#include "platform/Export.h"

// The class id under which a rendering's media data travels in posted changes,
// upload descriptors and data notifications.

VSM_EXPORT extern const CId CLSID_MEDIA; // {6CE3EC70-C2A3-11d2-92F3-0020AF3A4DE4}
