#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>

// What every event on a track has: its place and what kind of data it plays.
class VSM_EXPORT IVsmEvent : public virtual IVsmExtendableObject {
public:
    ~IVsmEvent() override {}

    virtual int32_t GetStartOffset() const = 0;
    virtual void SetStartOffset(int32_t offset) = 0;
    virtual CVesmarId GetDataKind() const = 0;
    virtual void SetDataKind(const CVesmarId& dataKind) = 0;
    virtual int32_t GetLayer() const = 0;
    virtual void SetLayer(int32_t layer) = 0;
    virtual int32_t GetNestingLevel() const = 0;
    virtual void SetNestingLevel(int32_t level) = 0;
};
