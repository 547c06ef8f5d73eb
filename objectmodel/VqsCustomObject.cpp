/*
 * Reports a custom object's destruction to its project and names its class id.
 */
#include "objectmodel/VqsCustomObject.h"

#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsProject.h"

CVqsCustomObject::~CVqsCustomObject() {
    // Null for a detached object, and for a project already down to its base destructor.
    if (auto* project = dynamic_cast<CVqsProject*>(GetParent()))
        project->SkipDestroyedCustomObject(this);
}

CId CVqsCustomObject::GetClassId() {
    return INTERNAL_CLSID_VESMAR_CUSTOM;
}

int32_t CVqsCustomObject::Unsupported() {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    return VSM_E_NOT_IMPLEMENTED;
}
