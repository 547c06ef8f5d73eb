#include "persistence/MediaFormatProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmMediaFormat.h"

namespace {

// The payload's share of a block: length, kind, value and the kind data,
// without the 44 bytes by which the memory header exceeds the stream's.
uint32_t PayloadSize(const CVsmMediaFormat& block) {
    return block.GetLength() - 44;
}

} // namespace

CMediaFormatProperty::CMediaFormatProperty() : CProperty(kTypeCode) {}

CMediaFormatProperty::~CMediaFormatProperty() {
    CVsmMediaFormat::Delete(m_block);
}

void CMediaFormatProperty::DoLoad(CPersistentStore* store, uint16_t) {
    CVsmMediaFormat::Delete(m_block);
    *store >> m_block;
    if (!m_block)
        MarkLoadFailed();
}

void CMediaFormatProperty::DoSave(CPersistentStore* store) {
    if (m_block) {
        *store << PayloadSize(*m_block) << *m_block;
        return;
    }
    // A property without a block still writes a record a reader can take: an
    // empty format.
    const CVsmMediaFormat empty;
    *store << PayloadSize(empty) << empty;
}

void CMediaFormatProperty::GetMediaFormat(CPersistent*, CVsmMediaFormat** out) {
    *out = m_block ? CVsmMediaFormat::Copy(m_block) : nullptr;
}

bool CMediaFormatProperty::SetMediaFormat(CPersistent*, const CVsmMediaFormat* value) {
    CVsmMediaFormat::Delete(m_block);
    m_block = value ? CVsmMediaFormat::Copy(value) : nullptr;
    SetModified(true);
    return true;
}

const CId& CMediaFormatProperty::GetClassId() const {
    return CLSID_MEDIA_FORMAT_PROPERTY;
}
