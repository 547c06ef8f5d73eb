#include "persistence/DateTimeProperty.h"

#include "foundation/BigEndian.h"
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

// Whether two values agree in every field, those no record carries included.
bool HasSameFields(const struct tm& a, const struct tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
           a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst &&
           a.tm_gmtoff == b.tm_gmtoff && a.tm_zone == b.tm_zone;
}

} // namespace

// Dates are among the commonest properties of a loaded object: the class holds
// nothing beside the record's two words or what stands for them.
static_assert(sizeof(CDateTimeProperty) <= 24);

struct tm CurrentUtcTime() {
    const time_t now = time(nullptr);
    struct tm value {};
    gmtime_r(&now, &value);
    return value;
}

CDateTimeProperty::CDateTimeProperty() {
    HoldMoment(time(nullptr));
}

CDateTimeProperty::~CDateTimeProperty() {
    FreeWhole();
}

struct tm CDateTimeProperty::GetStoredValue() const {
    struct tm value {};
    switch (GetClassBits()) {
    case kWhole:
        return *m_held.whole;
    case kMoment: {
        const time_t moment = m_held.moment;
        gmtime_r(&moment, &value);
        return value;
    }
    default:
        UnpackDateTime(m_held.words[0], m_held.words[1], value);
        return value;
    }
}

void CDateTimeProperty::StoreValue(const struct tm& value) {
    uint32_t date = 0, time = 0;
    PackDateTime(value, date, time);
    struct tm fromWords {};
    UnpackDateTime(date, time, fromWords);
    if (HasSameFields(fromWords, value)) {
        HoldWords(date, time);
        return;
    }
    const time_t moment = CalendarSeconds(value);
    struct tm fromMoment {};
    if (gmtime_r(&moment, &fromMoment) && HasSameFields(fromMoment, value)) {
        HoldMoment(moment);
        return;
    }
    HoldWhole(value);
}

void CDateTimeProperty::HoldWords(uint32_t date, uint32_t time) {
    FreeWhole();
    m_held.words[0] = date;
    m_held.words[1] = time;
    SetClassBits(kWords);
}

void CDateTimeProperty::HoldMoment(int64_t seconds) {
    FreeWhole();
    m_held.moment = seconds;
    SetClassBits(kMoment);
}

void CDateTimeProperty::HoldWhole(const struct tm& value) {
    if (GetClassBits() == kWhole) {
        *m_held.whole = value;
        return;
    }
    m_held.whole = new struct tm(value);
    SetClassBits(kWhole);
}

void CDateTimeProperty::FreeWhole() {
    if (GetClassBits() == kWhole) {
        delete m_held.whole;
        SetClassBits(kWords);
        m_held.words[0] = m_held.words[1] = 0;
    }
}

void CDateTimeProperty::DoLoad(CPersistentStore* store, uint16_t) {
    unsigned char wire[8];
    if (store->ReadExactly(wire, sizeof wire))
        HoldWords(vsm::be::Get32(wire), vsm::be::Get32(wire + 4));
}

bool CDateTimeProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    const uint8_t* wire = bytes.Take(8);
    if (!wire)
        return false;
    HoldWords(vsm::be::Get32(wire), vsm::be::Get32(wire + 4));
    return true;
}

void CDateTimeProperty::DoSave(CPersistentStore* store) {
    uint32_t date = m_held.words[0], time = m_held.words[1];
    if (GetClassBits() != kWords)
        PackDateTime(GetStoredValue(), date, time);
    *store << uint32_t{8} << date << time;
}

bool CDateTimeProperty::IsSameValue(const struct tm& stored, const struct tm& value) {
    return CalendarSeconds(stored) == CalendarSeconds(value);
}

const CId& CDateTimeProperty::GetClassId() const {
    return CLSID_DATE_TIME_PROPERTY;
}
