/*
 * Declares the clip handle, which adds no fields of its own; its values are kept as properties.
 * The interface is a virtual base, so a handle holds one copy of it even when several bases lead
 * there.
 */
#pragma once

#include "objectmodel/IVsmClip.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

// The handle of a clip.
class VSM_EXPORT CVsmClip : public CVsmExtendableObject, public virtual IVsmClip {
public:
    CVsmClip();
    ~CVsmClip() override;

    const CVesmarId GetClassId() const override;
    CVsmEditRate GetEditRate() override;
    void SetEditRate(const CVsmEditRate& rate) override;
    int32_t GetStartOffset() const override;
    void SetStartOffset(int32_t offset) override;
    int32_t GetLength() const override;
    void SetLength(int32_t length) override;
    CVesmarId GetAssetRefId() override;
    void SetAssetRefId(const CVesmarId& assetId) override;
};
