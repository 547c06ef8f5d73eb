/*
 * Supplies the class ids of the scalar properties and the set-callback table of CInt32Property.
 * Each id matches the entry the property registry holds for that class's type code, so the two
 * must change together.
 */
#include "persistence/ScalarProperties.h"

#include "foundation/PropertyClassIds.h"
#include "persistence/PropertyCallbacks.h"

// A number takes the four bytes after the property's word: numbers are the
// commonest properties of a loaded object.
static_assert(sizeof(CInt32Property) <= sizeof(CProperty));

const CId& CBoolProperty::GetClassId() const {
    return CLSID_BOOL_PROPERTY;
}

const CId& CInt8Property::GetClassId() const {
    return CLSID_INT8_PROPERTY;
}

const CId& CInt16Property::GetClassId() const {
    return CLSID_INT16_PROPERTY;
}

const CId& CInt32Property::GetClassId() const {
    return CLSID_INT32_PROPERTY;
}

const CPropertyCallbackTable<CInt32Property::SetCallback>& CInt32Property::SetCallbacks() {
    // Built once, on the first call; later calls return the same table. PROP_POST_FLAGS is its one
    // entry.
    static const CPropertyCallbackTable<SetCallback> table{
        {PROP_POST_FLAGS, &CPostFlagsProp::OnSetPostFlags}};
    return table;
}

const CId& CUint8Property::GetClassId() const {
    return CLSID_UINT8_PROPERTY;
}

const CId& CUint16Property::GetClassId() const {
    return CLSID_UINT16_PROPERTY;
}

const CId& CUint32Property::GetClassId() const {
    return CLSID_UINT32_PROPERTY;
}
