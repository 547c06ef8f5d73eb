#pragma once

#include "foundation/VesmarId.h"
#include "foundation/VsmEditRate.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>

// How a host lays a track out; the library stores any value unchanged.
enum LayoutType : int32_t {};

// A track of an arrangement: index, edit rate, layout and data kind, and its
// clip events.
class VSM_EXPORT IVsmTrack : public virtual IVsmExtendableObject {
public:
    ~IVsmTrack() override {}

    virtual int32_t GetIndex() const = 0;
    virtual void SetIndex(int32_t index) = 0;
    virtual CVsmEditRate GetEditRate() const = 0;
    virtual void SetEditRate(const CVsmEditRate& rate) = 0;
    virtual LayoutType GetLayoutType() const = 0;
    virtual void SetLayoutType(const LayoutType& layout) = 0;
    virtual CVesmarId GetDataKind() const = 0;
    virtual void SetDataKind(const CVesmarId& dataKind) = 0;
    virtual CVesmarId CreateClipEvent() const = 0;
    virtual CVesmarId GetFirstEventId() const = 0;
    virtual CVesmarId GetNextEventId() const = 0;
    virtual int32_t GetNumberOfEvents() const = 0;
};

// The second version of IVsmTrack: the track's cross-fades. Reached through
// QueryVsmInterface with IID_VESMAR_TRACK2; the handle owns it.
class VSM_EXPORT IVsmTrack2 {
public:
    virtual CVesmarId CreateCrossFade() const = 0;
    virtual CVesmarId GetFirstCrossFadeId() const = 0;
    virtual CVesmarId GetNextCrossFadeId() const = 0;
    virtual int32_t GetNumberOfCrossFades() const = 0;

protected:
    ~IVsmTrack2() = default;
};
