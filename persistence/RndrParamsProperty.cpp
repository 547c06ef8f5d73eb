/*
 * Gives the render-parameters property the class id its registry factory uses.
 */
#include "persistence/RndrParamsProperty.h"

#include "foundation/PropertyClassIds.h"

const CId& CRndrParamsProperty::GetClassId() const {
    return CLSID_RNDR_PARAMS_PROPERTY;
}
