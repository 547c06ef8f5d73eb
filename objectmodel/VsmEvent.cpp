/*
 * Supplies the accessors that event handles share, each tied to one property of the internal
 * object through HandleProperty. A derived handle such as CVsmClipEvent inherits them unchanged
 * and adds its class id and its own operations. The setters pass the value on as given, with no
 * range check here.
 */
#include "objectmodel/VsmEvent.h"

#include "objectmodel/HandleProperty.h"
#include "persistence/PropertyIds.h"

using HandleProperty::Entry;

// Defined without a log line, since the concrete handle's own destructor reports the end of its
// life.
CVsmEvent::~CVsmEvent() = default;

int32_t CVsmEvent::GetStartOffset() const {
    return HandleProperty::GetInt32(*this, "CVsmEvent::GetStartOffset", PROP_START_OFFSET);
}

void CVsmEvent::SetStartOffset(int32_t offset) {
    HandleProperty::SetInt32(*this, "CVsmEvent::SetStartOffset", PROP_START_OFFSET, offset,
                             Entry::WithValue);
}

CVesmarId CVsmEvent::GetDataKind() const {
    return HandleProperty::GetId(*this, "CVsmEvent::GetDataKind", PROP_DATA_KIND);
}

void CVsmEvent::SetDataKind(const CVesmarId& dataKind) {
    HandleProperty::SetId(*this, "CVsmEvent::SetDataKind", PROP_DATA_KIND, dataKind,
                          Entry::WithValue);
}

int32_t CVsmEvent::GetLayer() const {
    return HandleProperty::GetInt32(*this, "CVsmEvent::GetLayer", PROP_LAYER);
}

void CVsmEvent::SetLayer(int32_t layer) {
    HandleProperty::SetInt32(*this, "CVsmEvent::SetLayer", PROP_LAYER, layer, Entry::WithValue);
}

int32_t CVsmEvent::GetNestingLevel() const {
    return HandleProperty::GetInt32(*this, "CVsmEvent::GetNestingLevel", PROP_NESTING_LEVEL);
}

void CVsmEvent::SetNestingLevel(int32_t level) {
    HandleProperty::SetInt32(*this, "CVsmEvent::SetNestingLevel", PROP_NESTING_LEVEL, level,
                             Entry::WithValue);
}
