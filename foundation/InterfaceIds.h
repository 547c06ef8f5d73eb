#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

// Ids a host passes to a handle's interface query to reach a later version of
// an interface; they differ only in their last group.

VSM_EXPORT extern const CVesmarId IID_VESMAR_ASSET2;     // {718D9C71-4EFD-4181-B28F-806866DF0ABA}
VSM_EXPORT extern const CVesmarId IID_VESMAR_OBJECT2;    // {718D9C71-4EFD-4181-B28F-806866DF0ABB}
VSM_EXPORT extern const CVesmarId IID_VESMAR_ASSET3;     // {718D9C71-4EFD-4181-B28F-806866DF0ABC}
VSM_EXPORT extern const CVesmarId IID_VESMAR_TRACK2;     // {718D9C71-4EFD-4181-B28F-806866DF0ABD}
VSM_EXPORT extern const CVesmarId IID_VESMAR_CLIPEVENT2; // {718D9C71-4EFD-4181-B28F-806866DF0ABE}
