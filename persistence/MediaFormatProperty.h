#pragma once

#include "persistence/Property.h"
#include "persistence/PropertyIds.h"

// A media-format block, owned: payload the block's stream form (total length L,
// kind, value, then L - 68 bytes). Every set counts as a change; the getter hands
// out a new copy of the whole block, released with CVsmMediaFormat::Delete.
class CMediaFormatProperty final : public CProperty {
public:
    static constexpr uint16_t kTypeCode = PROPERTY_TYPE_MEDIA_FORMAT;

    CMediaFormatProperty();
    ~CMediaFormatProperty() override;

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    void GetMediaFormat(CPersistent* owner, CVsmMediaFormat** out) override;
    bool SetMediaFormat(CPersistent* owner, const CVsmMediaFormat* value) override;
    const CId& GetClassId() const override;

    const CVsmMediaFormat* GetStoredBlock() const { return m_block; }

private:
    CVsmMediaFormat* m_block = nullptr;
};
