#include "persistence/DateTimeProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/StreamOperators.h"
#include "persistence/ByteReader.h"

namespace {

// Days from 1970-01-01 to the given civil date of the proleptic Gregorian
// calendar (month 1-12).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The moment the fields name, with every field allowed to run over its range
// (61 seconds, month 12, day 0) as the calendar conversion allows. The values
// are kept in UTC, so no time zone takes part and nothing is looked up.
int64_t CalendarSeconds(const struct tm& value) {
    int64_t year = 1900LL + value.tm_year;
    int64_t month = value.tm_mon;
    year += month / 12;
    month %= 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    const int64_t days = DaysFromCivil(year, month + 1, 1) + value.tm_mday - 1;
    return days * 86400 + value.tm_hour * 3600LL + value.tm_min * 60LL + value.tm_sec;
}

} // namespace

struct tm CurrentUtcTime() {
    const time_t now = time(nullptr);
    struct tm value {};
    gmtime_r(&now, &value);
    return value;
}

CDateTimeProperty::CDateTimeProperty() : CValueProperty(CurrentUtcTime()) {}

void CDateTimeProperty::DoLoad(CPersistentStore* store, uint16_t) {
    *store >> m_value;
}

bool CDateTimeProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    const uint8_t* wire = bytes.Take(8);
    if (!wire)
        return false;
    UnpackDateTime(vsm::be::Get32(wire), vsm::be::Get32(wire + 4), m_value);
    return true;
}

void CDateTimeProperty::DoSave(CPersistentStore* store) {
    *store << uint32_t{8} << m_value;
}

bool CDateTimeProperty::IsSameValue(const struct tm& stored, const struct tm& value) {
    return CalendarSeconds(stored) == CalendarSeconds(value);
}

const CId& CDateTimeProperty::GetClassId() const {
    return CLSID_DATE_TIME_PROPERTY;
}
