/*
 * Defines the media class id, converted from its text while compiling.
 */
#include "foundation/MediaClassId.h"

constinit const CId CLSID_MEDIA = MakeIdConstant("{6CE3EC70-C2A3-11d2-92F3-0020AF3A4DE4}");
