#pragma once

#include "foundation/Fade.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>

// The host's codes of a fade's shape and type; the library stores any value.
enum FadeShape : int32_t {};
enum FadeType : int32_t {};

// A fade applied to a clip event. Duration, shape, type and the Fade record
// are four values the library never reconciles.
class VSM_EXPORT IVsmFade : public virtual IVsmExtendableObject {
public:
    ~IVsmFade() override;

    virtual int32_t GetDuration() const = 0;
    virtual void SetDuration(int32_t duration) = 0;
    virtual FadeShape GetShape() const = 0;
    virtual void SetShape(FadeShape shape) = 0;
    virtual FadeType GetType() const = 0;
    virtual void SetType(FadeType type) = 0;
    virtual Fade GetFade() const = 0;
    virtual void SetFade(Fade fade) = 0;
};
