#pragma once

#include "persistence/OwnedBlockProperty.h"
#include "persistence/PropertyIds.h"

// A media-format block, owned (see COwnedBlockProperty); the copy the getter
// hands out is released with CVsmMediaFormat::Delete.
class CMediaFormatProperty final : public COwnedBlockProperty<CVsmMediaFormat> {
public:
    static constexpr uint16_t kTypeCode = PROPERTY_TYPE_MEDIA_FORMAT;

    CMediaFormatProperty() : COwnedBlockProperty(kTypeCode) {}

    void GetMediaFormat(CPersistent*, CVsmMediaFormat** out) override { GetBlock(out); }
    bool SetMediaFormat(CPersistent*, const CVsmMediaFormat* value) override {
        return SetBlock(value);
    }
    const CId& GetClassId() const override;
};
