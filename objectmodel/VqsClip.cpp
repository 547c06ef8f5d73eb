/*
 * A clip tells its parent project of its destruction; without such a parent it tells nobody.
 */
#include "objectmodel/VqsClip.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsProject.h"

CVqsClip::~CVqsClip() {
    if (auto* parent = dynamic_cast<CVqsProject*>(GetParent()))
        parent->SkipDestroyedClip(this);
}

CId CVqsClip::GetClassId() {
    return INTERNAL_CLSID_VESMAR_CLIP;
}
