/*
 * Loads an identifier's four 32-bit words from a store or a byte reader and saves them behind
 * their byte count, 16. It also supplies a get table with built-in entries, so GetValue answers
 * two property ids through a callback.
 */
#include "persistence/VesmarIdProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/ByteReader.h"
#include "persistence/PropertyCallbacks.h"

// Identifiers are among the commonest properties of a loaded object: the
// class holds nothing beside the four words.
static_assert(sizeof(CVesmarIdProperty) <= 32);

void CVesmarIdProperty::DoLoad(CPersistentStore* store, uint16_t) {
    uint32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    *store >> d1 >> d2 >> d3 >> d4;
    m_words[0] = d1;
    m_words[1] = d2;
    m_words[2] = d3;
    m_words[3] = d4;
}

bool CVesmarIdProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    // Taking all 16 bytes at once means a short input returns before any word has changed.
    const uint8_t* wire = bytes.Take(16);
    if (!wire)
        return false;
    // Big-endian words at byte offsets 0, 4, 8 and 12.
    for (int i = 0; i < 4; ++i)
        m_words[i] = vsm::be::Get32(wire + 4 * i);
    return true;
}

void CVesmarIdProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{16} << m_words[0] << m_words[1] << m_words[2] << m_words[3];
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
