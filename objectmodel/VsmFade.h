/*
 * Declares a handle that offers a fade both as single values and as one Fade value. It has no
 * fields of its own, so it must be bound with SetObjectId before its properties can be reached.
 */
#pragma once

#include "objectmodel/IVsmFade.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

// The handle of a fade.
class VSM_EXPORT CVsmFade : public CVsmExtendableObject, public virtual IVsmFade {
public:
    CVsmFade();
    ~CVsmFade() override;

    const CVesmarId GetClassId() const override;
    int32_t GetDuration() const override;
    void SetDuration(int32_t duration) override;
    FadeShape GetShape() const override;
    void SetShape(FadeShape shape) override;
    FadeType GetType() const override;
    void SetType(FadeType type) override;
    Fade GetFade() const override;
    void SetFade(Fade fade) override;
};
