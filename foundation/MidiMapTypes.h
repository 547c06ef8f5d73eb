#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

// MIDI map types of MIDI and drum track attributes.

VSM_EXPORT extern const CVesmarId MIDIMAPTYPE_UNDEFINED; // {A3792B60-CBD7-11d2-92F3-0020AF3A4DE4}
VSM_EXPORT extern const CVesmarId MIDIMAPTYPE_GM;        // {A3792B61-CBD7-11d2-92F3-0020AF3A4DE4}
VSM_EXPORT extern const CVesmarId MIDIMAPTYPE_XG;        // {A3792B62-CBD7-11d2-92F3-0020AF3A4DE4}
