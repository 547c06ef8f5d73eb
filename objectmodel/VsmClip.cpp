/*
 * Forwards the calls on a clip handle to properties of the internal object. Each getter and setter
 * pair must name the same property id, or a value written would not be the one read back. No range
 * is checked here: offsets and lengths are handed to the helpers as given, negative ones included.
 */
#include "objectmodel/VsmClip.h"

#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleProperty.h"
#include "persistence/PropertyIds.h"

using HandleProperty::Entry;

CVsmClip::CVsmClip() {
    LogHandleLifecycle("CVsmClip::CVsmClip", "Constructor");
}

CVsmClip::~CVsmClip() {
    LogHandleLifecycle("CVsmClip::~CVsmClip", "Destructor");
}

const CVesmarId CVsmClip::GetClassId() const {
    return CLSID_VESMAR_CLIP;
}

CVsmEditRate CVsmClip::GetEditRate() {
    return HandleProperty::GetEditRate(*this, "CVsmClip::GetEditRate", PROP_EDIT_RATE);
}

void CVsmClip::SetEditRate(const CVsmEditRate& rate) {
    HandleProperty::SetEditRate(*this, "CVsmClip::SetEditRate", PROP_EDIT_RATE, rate);
}

int32_t CVsmClip::GetStartOffset() const {
    return HandleProperty::GetInt32(*this, "CVsmClip::GetStartOffset", PROP_START_OFFSET);
}

void CVsmClip::SetStartOffset(int32_t offset) {
    HandleProperty::SetInt32(*this, "CVsmClip::SetStartOffset", PROP_START_OFFSET, offset,
                             Entry::WithValue);
}

int32_t CVsmClip::GetLength() const {
    return HandleProperty::GetInt32(*this, "CVsmClip::GetLength", PROP_LENGTH);
}

void CVsmClip::SetLength(int32_t length) {
    HandleProperty::SetInt32(*this, "CVsmClip::SetLength", PROP_LENGTH, length, Entry::WithValue);
}

CVesmarId CVsmClip::GetAssetRefId() {
    // A clip refers to its asset by id alone, and this call does not look the asset up, so getting
    // an id does not show that the asset still exists.
    return HandleProperty::GetId(*this, "CVsmClip::GetAssetRefId", PROP_ASSET_REF_ID);
}

void CVsmClip::SetAssetRefId(const CVesmarId& assetId) {
    HandleProperty::SetId(*this, "CVsmClip::SetAssetRefId", PROP_ASSET_REF_ID, assetId,
                          Entry::WithValue);
}
