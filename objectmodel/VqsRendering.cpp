/*
 * Supplies the class id that identifies an object as a rendering.
 */
#include "objectmodel/VqsRendering.h"

#include "foundation/ObjectClassIds.h"

CId CVqsRendering::GetClassId() {
    return INTERNAL_CLSID_VESMAR_RENDERING;
}
