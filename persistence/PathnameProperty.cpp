/*
 * Keeps a path together with its platform's notation, converts it when it is read out and stores
 * new ones as local.
 */
#include "persistence/PathnameProperty.h"

#ifdef VSM_CONTROL_BUILD

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"

CPathnameProperty::CPathnameProperty() : CProperty(kTypeCode) {}

void CPathnameProperty::DoLoad(CPersistentStore* store, uint16_t) {
    *store >> m_platform >> m_path;
}

// The 8 bytes beside the text are the platform and the text's length word, so a path of 12
// characters announces 20.
void CPathnameProperty::DoSave(CPersistentStore* store) {
    *store << static_cast<uint32_t>(m_path.size() + 8) << m_platform << m_path;
}

std::string CPathnameProperty::GetPathname(CPersistent*) {
    return ConvertPathToLocal(m_platform, m_path);
}

bool CPathnameProperty::SetPathname(CPersistent*, const std::string& path) {
    if (path == m_path)
        return false;
    m_path = path;
    m_platform = kLocalPlatform;
    return true;
}

const CId& CPathnameProperty::GetClassId() const {
    return CLSID_PATHNAME_PROPERTY;
}

#endif
