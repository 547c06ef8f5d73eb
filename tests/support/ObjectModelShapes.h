#pragma once

// An object of fifteen properties of the kinds the object model's objects
// carry most (texts, identifiers, dates, numbers, an edit rate), for tests
// and benchmarks that measure what loaded objects cost.
#include "foundation/VsmEditRate.h"
#include "persistence/Persistent.h"
#include "persistence/PropertyIds.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace vsm::test {

inline void FillLikeAnObjectModelObject(CPersistent& object, int index) {
    struct tm moment {};
    moment.tm_year = 126;
    moment.tm_mon = 11;
    moment.tm_mday = 14;
    moment.tm_sec = index % 60;
    const std::string name = "Track " + std::to_string(index);
    object.SetEditRateProperty(PROP_EDIT_RATE,
                               CVsmEditRate(44100, CVsmEditRate::EditRateUnitsType(1)));
    object.SetInt32Property(PROP_START_OFFSET, index * 10);
    object.SetInt32Property(PROP_LENGTH, 48000);
    object.SetVesmarIdProperty(PROP_ASSET_REF_ID, CId(1, 2, 3, static_cast<uint32_t>(index)));
    object.SetInt32Property(PROP_LAYER, 1);
    object.SetInt32Property(PROP_NESTING_LEVEL, 0);
    object.SetStringProperty(PROP_NAME, name.c_str());
    object.SetVesmarIdProperty(PROP_OBJECT_ID, CId(9, 8, 7, static_cast<uint32_t>(index)));
    object.SetStringProperty(PROP_COMMENT, "a comment that does not fit a short string");
    object.SetDateTimeProperty(PROP_CREATION_DATE_TIME, moment);
    object.SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, moment);
    object.SetVesmarIdProperty(PROP_OWNER_ID, CId(0, 0, 0, 42));
    object.SetStringProperty(PROP_OWNER_NAME, "Musician");
    object.SetVesmarIdProperty(PROP_CREATOR_PRODUCT_ID, CId(5, 5, 5, 5));
    object.SetStringProperty(PROP_CREATOR_VERSION, "2.7.511.0");
}

} // namespace vsm::test
