#pragma once

#include "foundation/Preferences.h"
#include "platform/Registry.h"

#include <atomic>
#include <chrono>
#include <optional>

// The preference store on the user's registry database. A read only reads:
// it writes nothing unless the section is missing, so it never waits for
// another process's write. When the database cannot answer, the first failure
// of a run of them is logged; reads then give their default, writes false.
class CWinPreferences : public CPreferences {
public:
    CWinPreferences(
        const std::string& databasePath, std::string root,
        std::chrono::milliseconds busyTimeout = vsm::platform::Registry::kDefaultBusyTimeout);

    bool IsUsable() const { return m_registry.isOpen(); }

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) override;
    int32_t GetLong(const std::string& section, const std::string& key,
                    int32_t defaultValue) override;
    std::string GetString(const std::string& section, const std::string& key,
                          const char* defaultValue) override;
    std::string GetIndexedString(const std::string& section, int16_t index,
                                 const std::string& defaultValue) override;
    bool SetString(const std::string& section, const std::string& key,
                   const std::string& value) override;
    bool SetLong(const std::string& section, const std::string& key, int32_t value) override;
    bool SetString(const std::string& section, const std::string& key, const char* value) override;
    bool SetIndexedString(const std::string& section, int16_t index,
                          const std::string& value) override;
    bool DeleteValue(const std::string& section, const std::string& key) override;
    int32_t Reserved(const std::string& section, const std::string& key) override;

private:
    // The stored value; none when it is missing or cannot be read. Reading a
    // value of a missing section leaves the empty section behind.
    std::optional<vsm::platform::RegistryValue> Read(const std::string& section,
                                                     const std::string& key);
    bool Write(const std::string& section, const std::string& key,
               const vsm::platform::RegistryValue& value);
    // Creates the section's key (with the keys above it) only when it is missing.
    bool EnsureSection(const std::string& path);
    void ReportFailure(const char* operation, const std::string& section, const std::string& key);
    void NoteAnswered() { m_failing.store(false, std::memory_order_relaxed); }

    vsm::platform::Registry m_registry;
    std::string m_root;
    std::atomic<bool> m_failing{false};
};
