/*
 * Tells the parent track of a dying cross-fade before the base destructor erases its child entry.
 */
#include "objectmodel/VqsCrossFade.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsTrack.h"

CVqsCrossFade::~CVqsCrossFade() {
    if (auto* parent = dynamic_cast<CVqsTrack*>(GetParent()))
        parent->SkipDestroyedCrossFade(this);
}

CId CVqsCrossFade::GetClassId() {
    return INTERNAL_CLSID_VESMAR_CROSS_FADE;
}
