#include "foundation/WinPreferences.h"

#include "foundation/LittleEndian.h"
#include "foundation/LogTypes.h"
#include "foundation/VsmLog.h"

#include <algorithm>
#include <cstring>

using vsm::platform::RegistryAnswer;
using vsm::platform::RegistryValue;
using vsm::platform::RegistryValueKind;

namespace {

// What the store answers to the operation that has no meaning.
constexpr int32_t kReservedAnswer = 10;

} // namespace

CWinPreferences::CWinPreferences(const std::string& databasePath, std::string root,
                                 std::chrono::milliseconds busyTimeout)
    : m_registry(databasePath, busyTimeout), m_root(std::move(root)) {}

bool CWinPreferences::EnsureSection(const std::string& path) {
    return m_registry.keyExists(path) || m_registry.createKey(path);
}

void CWinPreferences::ReportFailure(const char* operation, const std::string& section,
                                    const std::string& key) {
    if (m_failing.exchange(true))
        return;
    // Only a log that already exists is used: the log reads its own level from
    // this store while it is being made.
    CVsmLog* log = CVsmLog::Current();
    if (log && log->IsOpen())
        log->Log(std::string("Preference store did not answer; ") + operation + " of \"" + section +
                     "\"/\"" + key + "\" failed",
                 LOG_LEVEL_ERROR);
}

std::optional<RegistryValue> CWinPreferences::Read(const std::string& section,
                                                   const std::string& key) {
    const std::string path = m_root + section;
    RegistryValue value;
    switch (m_registry.getValue(path, key, value)) {
    case RegistryAnswer::Found:
        NoteAnswered();
        return value;
    case RegistryAnswer::Failed:
        ReportFailure("reading", section, key);
        return std::nullopt;
    case RegistryAnswer::Missing:
        break;
    }
    if (EnsureSection(path))
        NoteAnswered();
    else
        ReportFailure("reading", section, key);
    return std::nullopt;
}

bool CWinPreferences::Write(const std::string& section, const std::string& key,
                            const RegistryValue& value) {
    const std::string path = m_root + section;
    if (!EnsureSection(path) || !m_registry.setValue(path, key, value)) {
        ReportFailure("writing", section, key);
        return false;
    }
    NoteAnswered();
    return true;
}

std::string CWinPreferences::GetString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) {
    const auto value = Read(section, key);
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
    const auto value = Read(section, key);
    if (!value || value->bytes.size() > 4)
        return defaultValue;
    // Whatever the stored kind, up to four bytes fill the integer from its low end.
    uint8_t bytes[4] = {};
    std::copy(value->bytes.begin(), value->bytes.end(), bytes);
    return static_cast<int32_t>(vsm::le::Get32(bytes));
}

std::string CWinPreferences::GetIndexedString(const std::string& section, int16_t index,
                                              const std::string& defaultValue) {
    return GetString(section, std::to_string(index), defaultValue);
}

bool CWinPreferences::SetString(const std::string& section, const std::string& key,
                                const std::string& value) {
    RegistryValue stored{RegistryValueKind::String, {value.begin(), value.end()}};
    stored.bytes.push_back(0);
    return Write(section, key, stored);
}

bool CWinPreferences::SetString(const std::string& section, const std::string& key,
                                const char* value) {
    return SetString(section, key, std::string(value ? value : ""));
}

bool CWinPreferences::SetLong(const std::string& section, const std::string& key, int32_t value) {
    RegistryValue stored{RegistryValueKind::Number, std::vector<uint8_t>(4)};
    vsm::le::Put32(stored.bytes.data(), static_cast<uint32_t>(value));
    return Write(section, key, stored);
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
