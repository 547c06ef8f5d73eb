#pragma once

#include "transport/CacheMirrorConfig.h"

#include <memory>
#include <string>
#include <vector>

class CPreferences;

// The user's cache-mirror configurations, kept in preference section "Cache
// Mirror": "Cache Mirror DB" holds every record's stored form in order,
// "Default Config" the name of the default (empty: ask the user). The order is
// the search order of every lookup. Records are shared: whoever holds one
// (the active mirror) keeps it alive after the store is reloaded.
class CCacheMirrorPrefs {
public:
    static constexpr const char* kSection = "Cache Mirror";
    static constexpr const char* kDatabaseKey = "Cache Mirror DB";
    static constexpr const char* kDefaultKey = "Default Config";

    // Loads from the store; an empty store gets "WAN Sessions" as its only
    // record and default, saved at once.
    explicit CCacheMirrorPrefs(CPreferences* store);
    virtual ~CCacheMirrorPrefs() = default;

    void Save();
    std::shared_ptr<CCacheMirrorConfig> FindConfig(const std::string& name) const;
    // Null, changing nothing, when a record of that name exists.
    std::shared_ptr<CCacheMirrorConfig> AddConfig(const std::string& name);
    void RemoveConfig(const std::string& name);
    // Every name but "WAN Sessions", names differing in case once.
    void GetConfigNames(NoCaseSet& names) const;
    bool SetDefaultConfig(const std::string& name);
    std::shared_ptr<CCacheMirrorConfig> GetDefaultConfig() const;
    std::shared_ptr<CCacheMirrorConfig> FindConfigForSession(int32_t session) const;

    const std::vector<std::shared_ptr<CCacheMirrorConfig>>& Configs() const { return m_configs; }
    const std::string& DefaultName() const { return m_defaultName; }

private:
    CPreferences* m_store;
    std::vector<std::shared_ptr<CCacheMirrorConfig>> m_configs;
    std::string m_defaultName;
};

// The process-wide store, loaded on first use and on the first use after a
// release; null when loading fails (the next call tries again).
std::shared_ptr<CCacheMirrorPrefs> GetCacheMirrorPrefs();
// The next GetCacheMirrorPrefs reads the preferences again; holders of the
// old instance or its records keep them.
void ReleaseCacheMirrorPrefs();
