/*
 * Fills a block of numbers from one preference string on construction and stores them again on
 * destruction. Read and Write must agree on field order, separator and locale, since the text has
 * no field names and position alone decides where a number lands. Both do nothing when there is no
 * preferences object.
 */
#include "persistence/PrefParamBlock.h"

#include "foundation/Preferences.h"

#include <locale>
#include <sstream>

namespace {

constexpr const char* kSection = "Param";

// Parses into a local because a failed extraction can still store something, such as the largest
// int for an overflowing number; the field changes only on success.
template <typename T> bool ReadField(std::istringstream& in, T& field) {
    char separator = 0;
    T value{};
    if (!(in >> separator >> value))
        return false;
    field = value;
    return true;
}

} // namespace

StPrefParamBlock::StPrefParamBlock(int32_t blockNumber) : m_blockNumber(blockNumber) {
    Read();
}

StPrefParamBlock::~StPrefParamBlock() {
    Write();
}

void StPrefParamBlock::Read() {
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return;
    const std::string text =
        preferences->GetIndexedString(kSection, static_cast<int16_t>(m_blockNumber), "");
    if (text.empty())
        return;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    int32_t version = 0;
    // Text of another version is not parsed further, so the values keep their zeros.
    if (!(in >> version) || version != kVersion)
        return;
    // A value that cannot be read stays 0, and so does everything after it.
    for (int32_t& field : m_firstIntegers) {
        if (!ReadField(in, field))
            return;
    }
    for (float& field : m_floats) {
        if (!ReadField(in, field))
            return;
    }
    for (int32_t& field : m_secondIntegers) {
        if (!ReadField(in, field))
            return;
    }
}

void StPrefParamBlock::Write() const {
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return;
    std::ostringstream out;
    // A global locale with digit grouping could write 1000 as 1,000, which would read back as two
    // fields.
    out.imbue(std::locale::classic());
    out << kVersion;
    for (int32_t field : m_firstIntegers)
        out << ',' << field;
    for (float field : m_floats)
        out << ',' << field;
    for (int32_t field : m_secondIntegers)
        out << ',' << field;
    preferences->SetIndexedString(kSection, static_cast<int16_t>(m_blockNumber), out.str());
}
