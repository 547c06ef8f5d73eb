/*
 * An asset that is destroyed first has its parent project, if any, skip it.
 */
#include "objectmodel/VqsAsset.h"

#include "foundation/ObjectClassIds.h"
#include "objectmodel/VqsProject.h"

CVqsAsset::~CVqsAsset() {
    if (auto* project = dynamic_cast<CVqsProject*>(GetParent()))
        project->SkipDestroyedAsset(this);
}

CId CVqsAsset::GetClassId() {
    return INTERNAL_CLSID_VESMAR_ASSET;
}
