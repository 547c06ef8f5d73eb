#include "persistence/VesmarIdProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/ByteReader.h"
#include "persistence/PropertyCallbacks.h"

CVesmarIdProperty::CVesmarIdProperty() : CValueProperty(CId::NoId()) {}

void CVesmarIdProperty::DoLoad(CPersistentStore* store, uint16_t) {
    uint32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    *store >> d1 >> d2 >> d3 >> d4;
    m_value = CId(d1, d2, d3, d4);
}

bool CVesmarIdProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    const uint8_t* wire = bytes.Take(16);
    if (!wire)
        return false;
    m_value = CId(vsm::be::Get32(wire), vsm::be::Get32(wire + 4), vsm::be::Get32(wire + 8),
                  vsm::be::Get32(wire + 12));
    return true;
}

void CVesmarIdProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{16} << m_value.GetD1() << m_value.GetD2() << m_value.GetD3()
           << m_value.GetD4();
}

const CPropertyCallbackTable<CVesmarIdProperty::GetCallback>& CVesmarIdProperty::GetCallbacks() {
    static const CPropertyCallbackTable<GetCallback> table{
        {PROP_ASSET_REF_ID, &CVesmarIdProp::OnGetVesmarId},
        {PROP_CLIP_REF_ID, &CVesmarIdProp::OnGetVesmarId}};
    return table;
}

const CId& CVesmarIdProperty::GetClassId() const {
    return CLSID_VESMAR_ID_PROPERTY;
}
