#pragma once

#include "foundation/Preferences.h"
#include "platform/Registry.h"

#include <memory>

// The preference store on the user's registry database.
class CWinPreferences : public CPreferences {
public:
    CWinPreferences(const std::string& databasePath, std::string root);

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
    // The section's key, created (with the keys above it) when missing; empty
    // when it can be neither opened nor created.
    std::string OpenSection(const std::string& section);

    vsm::platform::Registry m_registry;
    std::string m_root;
};
