#pragma once

#include "objectmodel/IVsmEvent.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

// The base of the event handles: an event's offset, data kind, layer and
// nesting level. Only ever a base; it logs nothing of its own life.
class VSM_EXPORT CVsmEvent : public CVsmExtendableObject, public virtual IVsmEvent {
public:
    ~CVsmEvent() override;

    int32_t GetStartOffset() const override;
    void SetStartOffset(int32_t offset) override;
    CVesmarId GetDataKind() const override;
    void SetDataKind(const CVesmarId& dataKind) override;
    int32_t GetLayer() const override;
    void SetLayer(int32_t layer) override;
    int32_t GetNestingLevel() const override;
    void SetNestingLevel(int32_t level) override;

protected:
    CVsmEvent() = default;
};
