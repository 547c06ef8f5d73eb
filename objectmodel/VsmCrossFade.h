/*
 * Declares a handle for a cross-fade's timeline positions and clip-event references. It adds no
 * fields: the accessors depend on the id bound with the inherited SetObjectId, and the host's data
 * block comes from CVsmExtendableObject.
 */
#pragma once

#include "objectmodel/IVsmCrossFade.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

// The handle of a cross-fade.
class VSM_EXPORT CVsmCrossFade : public CVsmExtendableObject, public virtual IVsmCrossFade {
public:
    CVsmCrossFade();
    ~CVsmCrossFade() override;

    const CVesmarId GetClassId() const override;
    int32_t GetTimelineIn() const override;
    void SetTimelineIn(int32_t position) override;
    int32_t GetTimelineOut() const override;
    void SetTimelineOut(int32_t position) override;
    CVesmarId GetInClipEventRefId() const override;
    void SetInClipEventRefId(const CVesmarId& clipEventId) override;
    CVesmarId GetOutClipEventRefId() const override;
    void SetOutClipEventRefId(const CVesmarId& clipEventId) override;
};
