/*
 * Loads the mirror configurations from the preferences, searches and edits them in memory, and
 * writes them back as a whole. Edits to the list or its records reach the preferences only through
 * Save, so whoever makes one must call it before the shared instance is released. After a release
 * the next request builds a new instance from what was saved last.
 */
#include "transport/CacheMirrorPrefs.h"

#include "foundation/Preferences.h"

#include <algorithm>
#include <mutex>

CCacheMirrorPrefs::CCacheMirrorPrefs(CPreferences* store) : m_store(store) {
    const std::string text = m_store->GetString(kSection, kDatabaseKey, std::string());
    size_t position = 0;
    // A record cut short ends the reading; those before it stay.
    while (auto config = CCacheMirrorConfig::ReadCacheMirrorConfig(text, position))
        m_configs.push_back(std::move(config));
    if (m_configs.empty()) {
        auto wan = std::make_shared<CCacheMirrorConfig>();
        wan->SetName(CCacheMirrorConfig::kWanSessions);
        m_configs.push_back(wan);
        m_defaultName = CCacheMirrorConfig::kWanSessions;
        m_store->SetString(kSection, kDefaultKey, m_defaultName);
        Save();
    }
    // A stored name that matches no loaded record leaves the default empty.
    SetDefaultConfig(m_store->GetString(kSection, kDefaultKey, std::string()));
}

void CCacheMirrorPrefs::Save() {
    std::string text;
    for (const auto& config : m_configs)
        text += config->Serialize();
    m_store->SetString(kSection, kDatabaseKey, text);
    // Setting the default again clears it if its record has been removed, so no name without a
    // record is stored. The copy is needed because SetDefaultConfig clears m_defaultName before it
    // reads its argument, which would otherwise be that same string.
    SetDefaultConfig(std::string(m_defaultName));
    m_store->SetString(kSection, kDefaultKey, m_defaultName);
}

std::shared_ptr<CCacheMirrorConfig> CCacheMirrorPrefs::FindConfig(const std::string& name) const {
    for (const auto& config : m_configs)
        if (config->GetName() == name)
            return config;
    return nullptr;
}

std::shared_ptr<CCacheMirrorConfig> CCacheMirrorPrefs::AddConfig(const std::string& name) {
    if (FindConfig(name))
        return nullptr;
    auto config = std::make_shared<CCacheMirrorConfig>();
    config->SetName(name);
    m_configs.push_back(config);
    return config;
}

void CCacheMirrorPrefs::RemoveConfig(const std::string& name) {
    const auto found = std::find_if(m_configs.begin(), m_configs.end(),
                                    [&](const auto& config) { return config->GetName() == name; });
    // The default name is left alone here and checked again by Save. The record itself lives on
    // while someone else holds it.
    if (found != m_configs.end())
        m_configs.erase(found);
}

void CCacheMirrorPrefs::GetConfigNames(NoCaseSet& names) const {
    for (const auto& config : m_configs)
        if (!config->IsWanSessions())
            names.insert(config->GetName());
}

bool CCacheMirrorPrefs::SetDefaultConfig(const std::string& name) {
    // Cleared before the search, so an unknown name ends with no default instead of keeping the
    // previous one.
    m_defaultName.clear();
    if (!FindConfig(name))
        return false;
    m_defaultName = name;
    return true;
}

std::shared_ptr<CCacheMirrorConfig> CCacheMirrorPrefs::GetDefaultConfig() const {
    return m_defaultName.empty() ? nullptr : FindConfig(m_defaultName);
}

// "WAN Sessions" takes part too: a session assigned to it is found, which differs from having no
// configuration.
std::shared_ptr<CCacheMirrorConfig> CCacheMirrorPrefs::FindConfigForSession(int32_t session) const {
    for (const auto& config : m_configs)
        if (config->HasSession(session))
            return config;
    return nullptr;
}

namespace {
std::mutex g_prefsMutex;
std::shared_ptr<CCacheMirrorPrefs> g_prefs;
} // namespace

std::shared_ptr<CCacheMirrorPrefs> GetCacheMirrorPrefs() {
    // The lock is held through loading, so threads arriving together share one instance instead of
    // each loading its own.
    std::lock_guard lock(g_prefsMutex);
    if (!g_prefs) {
        try {
            if (CPreferences* store = GetPreferences())
                g_prefs = std::make_shared<CCacheMirrorPrefs>(store);
        } catch (...) {
            g_prefs.reset();
        }
    }
    return g_prefs;
}

void ReleaseCacheMirrorPrefs() {
    std::lock_guard lock(g_prefsMutex);
    g_prefs.reset();
}
