#pragma once

#include "foundation/Preferences.h"
#include "platform/Registry.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

// The preference store on the user's registry database. A read only reads:
// it writes nothing unless the section is missing, so it never waits for
// another process's write. When the database cannot answer, the first failure
// of a run of them is logged; reads then give their default, writes false.
//
// A database another program keeps busy (an open write transaction) is waited
// for briefly; a change it refuses is kept here, read back by this process,
// and written once the database takes it: at a later call (tried again every
// few seconds, not at each call) or when the store is destroyed. Until then
// other processes see the stored value. A kept change is written only over
// the value stored when it was kept: one another process stored since is
// later, and stays (and is what this process reads from then on).
// What the fault of the database at the path means to the user.
std::string DescribePreferenceStoreFault(vsm::platform::RegistryFault fault,
                                         const std::string& databasePath);

class CWinPreferences : public CPreferences {
public:
    // How long a busy database is left alone before the changes kept are
    // tried again.
    static constexpr std::chrono::milliseconds kBusyRetryInterval{2000};

    CWinPreferences(
        const std::string& databasePath, std::string root,
        std::chrono::milliseconds busyTimeout = vsm::platform::Registry::kDefaultBusyTimeout);
    // Writes the changes still kept, if the database takes them now.
    ~CWinPreferences() override;

    bool IsUsable() const { return m_registry.isOpen(); }
    // Why the database could not be opened, or refused the latest change that
    // failed.
    vsm::platform::RegistryFault Fault() const { return m_registry.fault(); }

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

    // A value's place: section path and name, compared without case.
    using Place = std::pair<std::string, std::string>;
    static Place PlaceOf(const std::string& path, const std::string& key);
    // True when a change kept for a busy database decides what is read
    // there; none in value then means deleted.
    bool FindKept(const Place& place, std::optional<vsm::platform::RegistryValue>& value);
    // Keeps a change the busy database refused (none: a deletion), with the
    // value stored now; false, keeping nothing, when that cannot be read.
    bool Keep(Place place, std::optional<vsm::platform::RegistryValue> value);
    // Writes the kept changes when the database is due to be tried again
    // (always when `now`); false while some are still kept.
    bool WriteKept(bool now);
    // True while the database was found busy a moment ago: it is not waited
    // for again until it is due to be tried.
    bool KnownBusy();

    vsm::platform::Registry m_registry;
    std::string m_root;
    std::atomic<bool> m_failing{false};
    // Changes kept for a busy database, by place, with their section's path
    // and name as given.
    std::mutex m_keptMutex;
    struct Kept {
        std::string path;
        std::string key;
        std::optional<vsm::platform::RegistryValue> value;
        // What the database held when the change was kept (none: missing).
        std::optional<vsm::platform::RegistryValue> stored;
    };
    std::map<Place, Kept> m_kept;
    std::chrono::steady_clock::time_point m_nextTry{};
    bool m_busyTold = false;
};
