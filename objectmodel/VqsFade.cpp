/*
 * Tells the parent clip event of a dying fade while the fade's entry still stands.
 */
#include "objectmodel/VqsFade.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsClipEvent.h"

CVqsFade::~CVqsFade() {
    if (auto* parent = dynamic_cast<CVqsClipEvent*>(GetParent()))
        parent->SkipDestroyedFade(this);
}

CId CVqsFade::GetClassId() {
    return INTERNAL_CLSID_VESMAR_FADE;
}
