#pragma once

#include "foundation/VesmarId.h"
#include "foundation/VsmEditRate.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>

// A stretch of an asset's media, counted in the clip's edit rate.
class VSM_EXPORT IVsmClip : public virtual IVsmExtendableObject {
public:
    ~IVsmClip() override {}

    virtual CVsmEditRate GetEditRate() = 0;
    virtual void SetEditRate(const CVsmEditRate& rate) = 0;
    virtual int32_t GetStartOffset() const = 0;
    virtual void SetStartOffset(int32_t offset) = 0;
    virtual int32_t GetLength() const = 0;
    virtual void SetLength(int32_t length) = 0;
    // The null id once the asset is gone.
    virtual CVesmarId GetAssetRefId() = 0;
    virtual void SetAssetRefId(const CVesmarId& assetId) = 0;
};
