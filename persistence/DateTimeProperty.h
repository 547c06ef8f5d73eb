#pragma once

#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

#include <ctime>

// A calendar time (UTC by convention): payload the date word and the time word.
// Two values are the same when they name the same moment once normalised, so
// 12:00:60 equals 12:01:00.
class CDateTimeProperty final
    : public CValueProperty<CDateTimeProperty, struct tm, PROPERTY_TYPE_DATE_TIME> {
public:
    // Holds the current time in UTC until a payload is read.
    CDateTimeProperty();
    // Holds no time: a record's payload follows.
    explicit CDateTimeProperty(ToBeLoaded) : CValueProperty(tm{}) {}

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    bool LoadFromBytes(CByteReader& bytes, uint16_t propertyVersion) override;
    static constexpr bool kLoadsFromBytes = true;
    struct tm GetDateTime(CPersistent* owner) override {
        return GetValue(owner);
    }
    bool SetDateTime(CPersistent* owner, const struct tm& value) override {
        return SetValue(owner, value);
    }
    const CId& GetClassId() const override;

    static bool IsSameValue(const struct tm& stored, const struct tm& value);
};

// The current time in UTC as broken-down time.
struct tm CurrentUtcTime();
