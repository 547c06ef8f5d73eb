#include "persistence/RndrParamsProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"

namespace {

// The payload's share of a block: length, kind, value and the data, without the
// 44 bytes by which the memory header exceeds the stream's.
uint32_t PayloadSize(const RenderParameters& block) {
    return block.length - 44;
}

} // namespace

CRndrParamsProperty::CRndrParamsProperty() : CProperty(kTypeCode) {}

CRndrParamsProperty::~CRndrParamsProperty() {
    DeleteRenderParameters(m_block);
}

void CRndrParamsProperty::DoLoad(CPersistentStore* store, uint16_t) {
    DeleteRenderParameters(m_block);
    *store >> m_block;
    if (!m_block)
        MarkLoadFailed();
}

void CRndrParamsProperty::DoSave(CPersistentStore* store) {
    if (m_block) {
        *store << PayloadSize(*m_block) << *m_block;
        return;
    }
    // A property without a block still writes a record a reader can take: an
    // empty block.
    RenderParameters* empty = NewRenderParameters(RenderParameters::kHeaderSize);
    if (!empty) {
        *store << uint32_t{0};
        return;
    }
    *store << PayloadSize(*empty) << *empty;
    DeleteRenderParameters(empty);
}

void CRndrParamsProperty::GetRndrParams(CPersistent*, RenderParameters** out) {
    *out = m_block ? CopyRenderParameters(m_block) : nullptr;
}

bool CRndrParamsProperty::SetRndrParams(CPersistent*, const RenderParameters* value) {
    DeleteRenderParameters(m_block);
    m_block = value ? CopyRenderParameters(value) : nullptr;
    SetModified(true);
    return true;
}

const CId& CRndrParamsProperty::GetClassId() const {
    return CLSID_RNDR_PARAMS_PROPERTY;
}
