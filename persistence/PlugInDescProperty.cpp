/*
 * Carries a plug-in descriptor to and from a persistent store. DoLoad and DoSave must keep the
 * same order, the id's four words before the three texts, since each value is read back by
 * position.
 */
#include "persistence/PlugInDescProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"

namespace {

PlugInDescriptor EmptyDescriptor() {
    PlugInDescriptor descriptor;
    descriptor.id = CVesmarId::NoId();
    return descriptor;
}

} // namespace

CPlugInDescProperty::CPlugInDescProperty() : CValueProperty(EmptyDescriptor()) {}

void CPlugInDescProperty::DoLoad(CPersistentStore* store, uint16_t) {
    uint32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    *store >> d1 >> d2 >> d3 >> d4;
    m_value.id = CVesmarId(d1, d2, d3, d4);
    *store >> m_value.name >> m_value.description >> m_value.version;
}

void CPlugInDescProperty::DoSave(CPersistentStore* store) {
    // The size goes out first, but DoLoad does not read it: it begins at the id words, which take
    // 16 of the 28 fixed bytes.
    const size_t size =
        28 + m_value.name.size() + m_value.description.size() + m_value.version.size();
    *store << static_cast<uint32_t>(size) << m_value.id.GetD1() << m_value.id.GetD2()
           << m_value.id.GetD3() << m_value.id.GetD4();
    *store << m_value.name << m_value.description << m_value.version;
}

const CId& CPlugInDescProperty::GetClassId() const {
    return CLSID_PLUGIN_DESC_PROPERTY;
}
