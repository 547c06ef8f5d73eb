#include "foundation/StreamOperators.h"

#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>

namespace {

uint32_t Word(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
           uint32_t(bytes[3]);
}

} // namespace

void PackDateTime(const struct tm& value, uint32_t& date, uint32_t& time) {
    date = static_cast<uint32_t>(value.tm_year) << 16 | static_cast<uint32_t>(value.tm_mon) << 8 |
           static_cast<uint32_t>(value.tm_mday);
    time = static_cast<uint32_t>(value.tm_hour) << 16 | static_cast<uint32_t>(value.tm_min) << 8 |
           static_cast<uint32_t>(value.tm_sec);
}

void UnpackDateTime(uint32_t date, uint32_t time, struct tm& value) {
    value = {};
    value.tm_year = static_cast<int32_t>(date) >> 16;
    value.tm_mon = static_cast<int>((date >> 8) & 0xFF);
    value.tm_mday = static_cast<int>(date & 0xFF);
    value.tm_hour = static_cast<int32_t>(time) >> 16;
    value.tm_min = static_cast<int>((time >> 8) & 0xFF);
    value.tm_sec = static_cast<int>(time & 0xFF);
}

CPersistentStore& operator<<(CPersistentStore& store, const struct tm& value) {
    uint32_t date, time;
    PackDateTime(value, date, time);
    return store << date << time;
}

CPersistentStore& operator>>(CPersistentStore& store, struct tm& value) {
    unsigned char bytes[8];
    if (store.ReadExactly(bytes, sizeof bytes)) {
        UnpackDateTime(Word(bytes), Word(bytes + 4), value);
    }
    return store;
}

std::string FormatDateText(const struct tm& value) {
    char text[64];
    // Remainders as C takes them (the sign follows the value), in 64 bits so that
    // no field can overflow.
    std::snprintf(text, sizeof text, "%02lld/%02lld/%04lld %02lld:%02lld:%02lld",
                  (value.tm_mon + 1LL) % 100, value.tm_mday % 100LL,
                  (value.tm_year + 1900LL) % 10000, value.tm_hour % 100LL, value.tm_min % 100LL,
                  value.tm_sec % 100LL);
    return text;
}

namespace {

// A small scanner with the rules of "%d" and "%c", without their undefined
// behaviour on overflow.
class DateScanner {
public:
    explicit DateScanner(const std::string& text) : m_text(text) {}

    bool Number(long long& out) {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        bool negative = false;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
            negative = m_text[m_pos++] == '-';
        long long value = 0;
        size_t digits = 0;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            value = value * 10 + (m_text[m_pos++] - '0');
            if (value > INT_MAX)
                return false;
            ++digits;
        }
        out = negative ? -value : value;
        return digits > 0;
    }

    bool Char() {
        if (m_pos >= m_text.size())
            return false;
        ++m_pos;
        return true;
    }

private:
    const std::string& m_text;
    size_t m_pos = 0;
};

} // namespace

bool ParseDateText(const std::string& text, struct tm& value) {
    DateScanner scan(text);
    long long month, day, year, hour, minute, second;
    if (!(scan.Number(month) && scan.Char() && scan.Number(day) && scan.Char() &&
          scan.Number(year) && scan.Number(hour) && scan.Char() && scan.Number(minute) &&
          scan.Char() && scan.Number(second)))
        return false;
    value.tm_year = static_cast<int>(year - 1900);
    value.tm_mon = static_cast<int>(month - 1);
    value.tm_mday = static_cast<int>(day);
    value.tm_hour = static_cast<int>(hour);
    value.tm_min = static_cast<int>(minute);
    value.tm_sec = static_cast<int>(second);
    return true;
}

CPersistentStore& WriteDateText(CPersistentStore& store, const struct tm& value) {
    return store << FormatDateText(value);
}

CPersistentStore& ReadDateText(CPersistentStore& store, struct tm& value) {
    std::string text;
    store >> text;
    ParseDateText(text, value);
    return store;
}

CPersistentStore& operator<<(CPersistentStore& store, const CId& value) {
    return store << value.GetD1() << value.GetD2() << value.GetD3() << value.GetD4();
}

CPersistentStore& operator>>(CPersistentStore& store, CId& value) {
    unsigned char bytes[16];
    if (store.ReadExactly(bytes, sizeof bytes))
        value = CId(Word(bytes), Word(bytes + 4), Word(bytes + 8), Word(bytes + 12));
    return store;
}

CPersistentStore& WriteIdHexText(CPersistentStore& store, const CId& value) {
    return store << value.ToHexString();
}

CPersistentStore& ReadIdHexText(CPersistentStore& store, CId& value) {
    std::string text;
    store >> text;
    if (!store.IsFailed())
        value.FromHexString(text.c_str());
    return store;
}

CPersistentStore& operator<<(CPersistentStore& store, const Fade& value) {
    return store << value.value1 << value.value2 << value.value3;
}

CPersistentStore& operator>>(CPersistentStore& store, Fade& value) {
    unsigned char bytes[12];
    if (store.ReadExactly(bytes, sizeof bytes)) {
        value.value1 = std::bit_cast<float>(Word(bytes));
        value.value2 = std::bit_cast<float>(Word(bytes + 4));
        value.value3 = std::bit_cast<float>(Word(bytes + 8));
    }
    return store;
}
