/*
 * Reads and writes a fade's duration, shape and type, each under its own property, and also the
 * whole Fade value under a property of its own. Nothing here keeps the single values and the whole
 * in step; that is left to the internal object.
 */
#include "objectmodel/VsmFade.h"

#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleProperty.h"
#include "persistence/PropertyIds.h"

using HandleProperty::Entry;

IVsmFade::~IVsmFade() {}

CVsmFade::CVsmFade() {
    LogHandleLifecycle("CVsmFade::CVsmFade", "Constructor");
}

CVsmFade::~CVsmFade() {
    LogHandleLifecycle("CVsmFade::~CVsmFade", "Destructor");
}

const CVesmarId CVsmFade::GetClassId() const {
    return CLSID_VESMAR_FADE;
}

int32_t CVsmFade::GetDuration() const {
    return HandleProperty::GetInt32(*this, "CVsmFade::GetDuration", PROP_FADE_DURATION);
}

void CVsmFade::SetDuration(int32_t duration) {
    HandleProperty::SetInt32(*this, "CVsmFade::SetDuration", PROP_FADE_DURATION, duration,
                             Entry::WithValue);
}

// The cast changes only the type and maps nothing, so the enumerator numbers are the property's
// values. Renumbering them would change what a value already set means; the same holds for
// GetType.
FadeShape CVsmFade::GetShape() const {
    return FadeShape(HandleProperty::GetInt32(*this, "CVsmFade::GetShape", PROP_FADE_SHAPE));
}

void CVsmFade::SetShape(FadeShape shape) {
    HandleProperty::SetInt32(*this, "CVsmFade::SetShape", PROP_FADE_SHAPE, shape, Entry::WithValue);
}

FadeType CVsmFade::GetType() const {
    return FadeType(HandleProperty::GetInt32(*this, "CVsmFade::GetType", PROP_FADE_TYPE));
}

void CVsmFade::SetType(FadeType type) {
    HandleProperty::SetInt32(*this, "CVsmFade::SetType", PROP_FADE_TYPE, type, Entry::WithValue);
}

Fade CVsmFade::GetFade() const {
    return HandleProperty::GetFade(*this, "CVsmFade::GetFade", PROP_FADE);
}

void CVsmFade::SetFade(Fade fade) {
    HandleProperty::SetFade(*this, "CVsmFade::SetFade", PROP_FADE, fade);
}
