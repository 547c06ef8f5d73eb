/*
 * Writes and reads the program's value types on a persistent store: dates, identifiers, fades,
 * edit rates, time signatures, and the variable-length render-parameter and media-format records.
 * Numbers travel big-endian. The fixed-size readers fetch all their bytes with one ReadExactly and
 * assign after it succeeds, so a short read leaves the target unchanged. Dates and identifiers
 * also have a text form, stored as a length and characters like a string. The two record types
 * share one layout through ReadRecordLength and WriteRecord.
 */
#include "foundation/StreamOperators.h"

#include "foundation/BigEndian.h"
#include "foundation/IdText.h"
#include "foundation/RenderParameters.h"
#include "foundation/VsmMediaFormat.h"

#include <bit>
#include <cctype>
#include <climits>

using vsm::be::Get16;
using vsm::be::Get32;

// Packs a date into two words, with the year or hour in the upper 16 bits and two 8-bit fields
// below. 15 March 2024, 13:45:30 has tm_year 124 and tm_mon 2 and gives 0x007C020F and 0x000D2D1E.
// Fields are not masked, so the lower ones must lie within 0 to 255.
void PackDateTime(const struct tm& value, uint32_t& date, uint32_t& time) {
    date = static_cast<uint32_t>(value.tm_year) << 16 | static_cast<uint32_t>(value.tm_mon) << 8 |
           static_cast<uint32_t>(value.tm_mday);
    time = static_cast<uint32_t>(value.tm_hour) << 16 | static_cast<uint32_t>(value.tm_min) << 8 |
           static_cast<uint32_t>(value.tm_sec);
}

void UnpackDateTime(uint32_t date, uint32_t time, struct tm& value) {
    // Weekday, day of year and daylight flag are not stored; they come back as 0.
    value = {};
    // The signed shift brings back years before 1900: 1899 is stored as 0xFFFF and returns as -1.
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
        UnpackDateTime(Get32(bytes), Get32(bytes + 4), value);
    }
    return store;
}

namespace {

// A date text's longest form: six fields of at most four digits and a sign
// each, five separators.
constexpr size_t kMaxDateText = 6 * 5 + 5;

// Writes the value as "%0<width>lld" does: the sign, then zeros up to the
// width, then the digits.
char* PutPadded(char* out, long long value, int width) {
    // Twenty digits hold the largest 64-bit magnitude.
    char digits[20];
    int count = 0;
    // Negating in unsigned arithmetic is defined even for the lowest long long, whose positive
    // counterpart does not fit the signed type.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // The body runs at least once, so zero yields one digit. Digits are collected lowest first and
    // written out in reverse below.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *out++ = '-';
        // The sign takes one place of the width: with width 2, 5 becomes "05" and -5 becomes "-5".
        --width;
    }
    for (int pad = width - count; pad > 0; --pad)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// "MM/DD/YYYY hh:mm:ss" into out; the length written.
size_t FormatDateText(const struct tm& value, char (&out)[kMaxDateText]) {
    // Remainders as C takes them (the sign follows the value), in 64 bits so
    // that no field can overflow.
    char* p = PutPadded(out, (value.tm_mon + 1LL) % 100, 2);
    *p++ = '/';
    p = PutPadded(p, value.tm_mday % 100LL, 2);
    *p++ = '/';
    // The remainder keeps the year to four digits, so that the text fits its buffer: tm_year 124
    // gives 2024.
    p = PutPadded(p, (value.tm_year + 1900LL) % 10000, 4);
    *p++ = ' ';
    p = PutPadded(p, value.tm_hour % 100LL, 2);
    *p++ = ':';
    p = PutPadded(p, value.tm_min % 100LL, 2);
    *p++ = ':';
    p = PutPadded(p, value.tm_sec % 100LL, 2);
    return static_cast<size_t>(p - out);
}

// A text as operator<< writes a std::string, without making one.
CPersistentStore& WriteText(CPersistentStore& store, const char* text, size_t length) {
    // The length goes first, as for a string, which lets ReadDateText and ReadIdHexText read the
    // text back into a std::string.
    store << static_cast<uint32_t>(length);
    store.Write(text, 1, static_cast<unsigned int>(length));
    return store;
}

} // namespace

std::string FormatDateText(const struct tm& value) {
    char text[kMaxDateText];
    // The array argument selects the overload above, which returns a length and writes no
    // terminator.
    return std::string(text, FormatDateText(value, text));
}

namespace {

// A small scanner with the rules of "%d" and "%c", without their undefined
// behaviour on overflow.
class DateScanner {
public:
    // Keeps a reference, so the text must outlive the scanner.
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
            // Tested after each digit, so value cannot overflow long long however many digits
            // follow. The limit applies before the sign, which makes -2147483647 the lowest number
            // accepted.
            if (value > INT_MAX)
                return false;
            ++digits;
        }
        out = negative ? -value : value;
        return digits > 0;
    }

    // Steps over one character without looking at it, so "03-15-2024 13.45.30" parses just as well
    // as the form with slashes and colons.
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
    // No Char stands between year and hour, because Number skips the space itself. The fields are
    // assigned after all six numbers are read, so a text that fails leaves value untouched.
    if (!(scan.Number(month) && scan.Char() && scan.Number(day) && scan.Char() &&
          scan.Number(year) && scan.Number(hour) && scan.Char() && scan.Number(minute) &&
          scan.Char() && scan.Number(second)))
        return false;
    // Undoes the offsets of FormatDateText: "12/31/1999" gives tm_year 99 and tm_mon 11. Weekday,
    // day of year and daylight flag keep what the caller had in them.
    value.tm_year = static_cast<int>(year - 1900);
    value.tm_mon = static_cast<int>(month - 1);
    value.tm_mday = static_cast<int>(day);
    value.tm_hour = static_cast<int>(hour);
    value.tm_min = static_cast<int>(minute);
    value.tm_sec = static_cast<int>(second);
    return true;
}

CPersistentStore& WriteDateText(CPersistentStore& store, const struct tm& value) {
    char text[kMaxDateText];
    return WriteText(store, text, FormatDateText(value, text));
}

CPersistentStore& ReadDateText(CPersistentStore& store, struct tm& value) {
    std::string text;
    store >> text;
    // A text that does not parse leaves value as it was and does not mark the store as failed.
    ParseDateText(text, value);
    return store;
}

CPersistentStore& operator<<(CPersistentStore& store, const CId& value) {
    return store << value.GetD1() << value.GetD2() << value.GetD3() << value.GetD4();
}

CPersistentStore& operator>>(CPersistentStore& store, CId& value) {
    unsigned char bytes[16];
    if (store.ReadExactly(bytes, sizeof bytes))
        value = CId(Get32(bytes), Get32(bytes + 4), Get32(bytes + 8), Get32(bytes + 12));
    return store;
}

CPersistentStore& WriteIdHexText(CPersistentStore& store, const CId& value) {
    const uint32_t words[4] = {value.GetD1(), value.GetD2(), value.GetD3(), value.GetD4()};
    char text[vsm::idtext::kHexLength];
    vsm::idtext::FormatHex(words, text);
    // The array has no terminator; its whole size is the text's length.
    return WriteText(store, text, sizeof text);
}

CPersistentStore& ReadIdHexText(CPersistentStore& store, CId& value) {
    std::string text;
    store >> text;
    // After a failed read the text is not usable, so value keeps its old identifier.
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
        // The word holds the float's bits, so they are reinterpreted, not converted as a number.
        value.value1 = std::bit_cast<float>(Get32(bytes));
        value.value2 = std::bit_cast<float>(Get32(bytes + 4));
        value.value3 = std::bit_cast<float>(Get32(bytes + 8));
    }
    return store;
}

CPersistentStore& operator<<(CPersistentStore& store, const CVsmEditRate& value) {
    const CRationalNumber rate = value.GetValue();
    return store << rate.numerator << rate.denominator << static_cast<int32_t>(value.GetUnits());
}

CPersistentStore& operator>>(CPersistentStore& store, CVsmEditRate& value) {
    unsigned char bytes[12];
    if (store.ReadExactly(bytes, sizeof bytes)) {
        value.SetValue(CRationalNumber{static_cast<int32_t>(Get32(bytes)),
                                       static_cast<int32_t>(Get32(bytes + 4))});
        value.SetUnits(static_cast<CVsmEditRate::EditRateUnitsType>(Get32(bytes + 8)));
    }
    return store;
}

CPersistentStore& operator<<(CPersistentStore& store, const CVsmTimeSignature& value) {
    return store << value.GetNumerator() << value.GetDenominator() << value.GetClocks()
                 << value.Get32Notes();
}

CPersistentStore& operator>>(CPersistentStore& store, CVsmTimeSignature& value) {
    unsigned char bytes[8];
    if (store.ReadExactly(bytes, sizeof bytes)) {
        // The cast to int16_t restores the sign of each 16-bit field.
        const auto half = [&](int at) { return static_cast<int16_t>(Get16(bytes + at)); };
        value.SetNumerator(half(0));
        value.SetDenominator(half(2));
        value.SetClocks(half(4));
        value.Set32Notes(half(6));
    }
    return store;
}

namespace {

constexpr uint32_t kRecordHeaderSize = 68; // length, kind and value as they lie in memory
constexpr uint32_t kStreamHeaderSize = 20; // kind and value after the length on the stream

// Reads the length of a record and checks that the rest of it is there.
bool ReadRecordLength(CPersistentStore& store, uint32_t& length) {
    store >> length;
    if (store.IsFailed())
        return false;
    if (length < kRecordHeaderSize) {
        store.MarkFailed();
        return false;
    }
    // Length counts a 68-byte header, but the stream carries 20 bytes after the length. For length
    // 100 that is 20 + 32 = 52 bytes still to come. The 64-bit sum cannot wrap for a huge length.
    return store.CheckRemaining(uint64_t(kStreamHeaderSize) + (length - kRecordHeaderSize));
}

void WriteRecord(CPersistentStore& store, uint32_t length, const CId& kind, int32_t value,
                 const uint8_t* data) {
    store << length << kind << value;
    if (length > kRecordHeaderSize && data)
        store.Write(data, 1, length - kRecordHeaderSize);
}

} // namespace

// Gives the bytes a record takes on the stream, its length field included: length 100 gives 4 + 20
// + 32 = 56. The length must be at least 68, or the subtraction wraps.
uint32_t BlockRecordSize(uint32_t length) {
    return uint32_t(sizeof length) + kStreamHeaderSize + (length - kRecordHeaderSize);
}

CPersistentStore& operator<<(CPersistentStore& store, const RenderParameters& value) {
    WriteRecord(store, value.length, CId(value.kind), value.value, value.GetParameters());
    return store;
}

CPersistentStore& operator>>(CPersistentStore& store, RenderParameters*& value) {
    // Cleared first, so each failure below hands back null; whatever the pointer held before is
    // not released.
    value = nullptr;
    uint32_t length = 0;
    if (!ReadRecordLength(store, length))
        return store;
    // The length has already been checked against the bytes left in the store, so a damaged one is
    // refused before memory is requested.
    RenderParameters* block = NewRenderParameters(length);
    if (!block) {
        store.MarkFailed();
        return store;
    }
    CId kind;
    store >> kind >> block->value;
    block->kind = kind;
    if (store.IsFailed() ||
        !store.ReadExactly(block->GetParameters(), length - kRecordHeaderSize)) {
        // A block read in part is released here and does not reach the caller.
        DeleteRenderParameters(block);
        return store;
    }
    // From here the caller owns the block and releases it with DeleteRenderParameters.
    value = block;
    return store;
}

CPersistentStore& operator<<(CPersistentStore& store, const CVsmMediaFormat& value) {
    WriteRecord(store, value.GetLength(), CId(value.GetDataKind()), value.GetValue(),
                value.GetKindData());
    return store;
}

// Follows the same steps as the render-parameters reader, with the format's own New and Delete; on
// success the caller owns the new format.
CPersistentStore& operator>>(CPersistentStore& store, CVsmMediaFormat*& value) {
    value = nullptr;
    uint32_t length = 0;
    if (!ReadRecordLength(store, length))
        return store;
    CVsmMediaFormat* format = CVsmMediaFormat::New(length);
    if (!format) {
        store.MarkFailed();
        return store;
    }
    CId kind;
    // Read into a local first, because the format takes its value through a setter.
    int32_t formatValue = -1;
    store >> kind >> formatValue;
    format->SetDataKind(kind);
    format->SetValue(formatValue);
    if (store.IsFailed() || !store.ReadExactly(format->GetKindData(), length - kRecordHeaderSize)) {
        CVsmMediaFormat::Delete(format);
        return store;
    }
    value = format;
    return store;
}
