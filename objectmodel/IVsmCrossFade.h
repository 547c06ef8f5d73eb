#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>

// A cross-fade on a track between the clip event fading out and the one fading
// in.
class VSM_EXPORT IVsmCrossFade : public virtual IVsmExtendableObject {
public:
    ~IVsmCrossFade() override;

    virtual int32_t GetTimelineIn() const = 0;
    virtual void SetTimelineIn(int32_t position) = 0;
    virtual int32_t GetTimelineOut() const = 0;
    virtual void SetTimelineOut(int32_t position) = 0;
    virtual CVesmarId GetInClipEventRefId() const = 0;
    virtual void SetInClipEventRefId(const CVesmarId& clipEventId) = 0;
    virtual CVesmarId GetOutClipEventRefId() const = 0;
    virtual void SetOutClipEventRefId(const CVesmarId& clipEventId) = 0;
};
