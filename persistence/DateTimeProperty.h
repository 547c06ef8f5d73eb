#pragma once

#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

#include <cstdint>
#include <ctime>

// A calendar time (UTC by convention): payload the date word and the time word.
// Two values are the same when they name the same moment once normalised, so
// 12:00:60 equals 12:01:00.
//
// The value reads back with every field it was given. It is held as the two
// words a record carries when those hold all of it, as its moment when it is
// what the system's UTC calendar gives for that moment (weekday, day of the
// year and zone included), and whole on the heap otherwise.
class CDateTimeProperty final
    : public CTypedProperty<CDateTimeProperty, struct tm, PROPERTY_TYPE_DATE_TIME> {
public:
    // Holds the current time in UTC until a payload is read.
    CDateTimeProperty();
    // Holds no time: a record's payload follows.
    explicit CDateTimeProperty(ToBeLoaded) {}
    ~CDateTimeProperty() override;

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

    struct tm GetStoredValue() const;
    void StoreValue(const struct tm& value);
    static bool IsSameValue(const struct tm& stored, const struct tm& value);

private:
    // The form the value is held in, kept in the class bits.
    enum Form : unsigned { kWords = 0, kMoment = 1, kWhole = 2 };

    void HoldWords(uint32_t date, uint32_t time);
    void HoldMoment(int64_t seconds);
    void HoldWhole(const struct tm& value);
    void FreeWhole();

    union Held {
        uint32_t words[2]; // date, time
        int64_t moment;    // seconds since 1970 in UTC
        struct tm* whole;  // owned
    };
    Held m_held{};
};

// The current time in UTC as broken-down time.
struct tm CurrentUtcTime();
