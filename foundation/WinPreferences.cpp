#include "foundation/WinPreferences.h"

#include <cstring>

using vsm::platform::RegistryValue;
using vsm::platform::RegistryValueKind;

namespace {

// What the store answers to the operation that has no meaning.
constexpr int32_t kReservedAnswer = 10;

} // namespace

CWinPreferences::CWinPreferences(const std::string& databasePath, std::string root)
    : m_registry(databasePath), m_root(std::move(root)) {}

std::string CWinPreferences::OpenSection(const std::string& section) {
    const std::string path = m_root + section;
    return m_registry.createKey(path) ? path : std::string();
}

std::string CWinPreferences::GetString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) {
    const std::string path = OpenSection(section);
    if (path.empty())
        return defaultValue;
    const auto value = m_registry.getValue(path, key);
    if (!value)
        return defaultValue;
    // The stored kind is not checked: the text runs to the first NUL.
    const auto& bytes = value->bytes;
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    return std::string(begin, strnlen(begin, bytes.size()));
}

std::string CWinPreferences::GetString(const std::string& section, const std::string& key,
                                       const char* defaultValue) {
    return GetString(section, key, std::string(defaultValue ? defaultValue : ""));
}

int32_t CWinPreferences::GetLong(const std::string& section, const std::string& key,
                                 int32_t defaultValue) {
    const std::string path = OpenSection(section);
    if (path.empty())
        return defaultValue;
    const auto value = m_registry.getValue(path, key);
    if (!value || value->bytes.size() > 4)
        return defaultValue;
    // Whatever the stored kind, up to four bytes fill the integer from its low end.
    uint32_t number = 0;
    for (size_t i = 0; i < value->bytes.size(); ++i)
        number |= static_cast<uint32_t>(value->bytes[i]) << (8 * i);
    return static_cast<int32_t>(number);
}

std::string CWinPreferences::GetIndexedString(const std::string& section, int16_t index,
                                              const std::string& defaultValue) {
    return GetString(section, std::to_string(index), defaultValue);
}

bool CWinPreferences::SetString(const std::string& section, const std::string& key,
                                const std::string& value) {
    const std::string path = OpenSection(section);
    if (path.empty())
        return false;
    RegistryValue stored{RegistryValueKind::String, {value.begin(), value.end()}};
    stored.bytes.push_back(0);
    return m_registry.setValue(path, key, stored);
}

bool CWinPreferences::SetString(const std::string& section, const std::string& key,
                                const char* value) {
    return SetString(section, key, std::string(value ? value : ""));
}

bool CWinPreferences::SetLong(const std::string& section, const std::string& key, int32_t value) {
    const std::string path = OpenSection(section);
    if (path.empty())
        return false;
    const auto number = static_cast<uint32_t>(value);
    RegistryValue stored{RegistryValueKind::Number,
                         {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                          static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}};
    return m_registry.setValue(path, key, stored);
}

bool CWinPreferences::SetIndexedString(const std::string& section, int16_t index,
                                       const std::string& value) {
    return SetString(section, std::to_string(index), value);
}

bool CWinPreferences::DeleteValue(const std::string& section, const std::string& key) {
    const std::string path = m_root + section;
    if (!m_registry.keyExists(path))
        return false;
    return m_registry.deleteValue(path, key);
}

int32_t CWinPreferences::Reserved(const std::string&, const std::string&) {
    return kReservedAnswer;
}
