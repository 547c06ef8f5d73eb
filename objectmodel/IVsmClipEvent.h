#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmEvent.h"
#include "platform/Export.h"

#include <cstdint>

// An event that places a clip on a track.
class VSM_EXPORT IVsmClipEvent : public virtual IVsmEvent {
public:
    ~IVsmClipEvent() override {}

    virtual CVesmarId GetClipRefId() = 0;
    virtual void SetClipRefId(const CVesmarId& clipId) = 0;
};

// The second version of IVsmClipEvent: the clip event's fades. Reached through
// QueryVsmInterface with IID_VESMAR_CLIPEVENT2; the handle owns it.
class VSM_EXPORT IVsmClipEvent2 {
public:
    virtual CVesmarId CreateFade() = 0;
    virtual CVesmarId GetFirstFadeId() = 0;
    virtual CVesmarId GetNextFadeId() = 0;
    virtual int32_t GetNumberOfFades() const = 0;

protected:
    ~IVsmClipEvent2() = default;
};
