#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace vsm::platform {

struct SqliteCalls;

// The kinds of stored values; the numbers are the registry's own, so code that
// reasons about REG_SZ and REG_DWORD reads naturally.
enum class RegistryValueKind : int32_t {
    String = 1, // REG_SZ: text bytes and a terminating NUL
    Binary = 3, // REG_BINARY
    Number = 4, // REG_DWORD: 4 bytes, little-endian
};

struct RegistryValue {
    RegistryValueKind kind = RegistryValueKind::Binary;
    std::vector<uint8_t> bytes;
};

// What a lookup found. Failed: the database could not answer (busy beyond the
// time-out, or failing), which says nothing about the value.
enum class RegistryAnswer { Found, Missing, Failed };

// How a change went. Busy: another connection held the database past the busy
// time-out, and nothing changed; Absent: there was nothing to delete.
enum class RegistryChange { Done, Absent, Busy, Failed };

// The per-user preference store: keys named by backslash-separated paths, each
// holding named values of a kind and raw bytes. Kept in one SQLite database
// (the library is loaded when a store is first opened) so that several
// processes of the user can read and write at once; nothing is
// cached, so a write is seen by the next read in any process. Key and value
// names compare without regard to case, as the registry's do. The database
// keeps a write-ahead log, so lookups never wait for another process's write;
// a write waits for another writer up to the busy time-out, which is brief: a
// writer of our own is done in milliseconds, and one that holds the database
// for longer (another program's open transaction) must not hold the caller.
class Registry {
public:
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{500};

    // Opens (creating it 0600) the database at path.
    explicit Registry(const std::string& databasePath,
                      std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The user's store: "registry.db" in the Vesmar home folder.
    static std::string defaultDatabasePath();

    bool isOpen() const { return m_db != nullptr; }

    // Creates the key and every missing key above it; false on failure.
    bool createKey(const std::string& keyPath);
    // False also when the database cannot answer.
    bool keyExists(const std::string& keyPath);

    // Fills value when the answer is Found.
    RegistryAnswer getValue(const std::string& keyPath, const std::string& name,
                            RegistryValue& value);
    // The key must exist.
    bool setValue(const std::string& keyPath, const std::string& name, const RegistryValue& value);
    // True when the value existed and was deleted.
    bool deleteValue(const std::string& keyPath, const std::string& name);

    // As createKey, telling a busy database apart.
    RegistryChange createKeyChange(const std::string& keyPath);
    // As createKey and setValue in one, telling a busy database apart.
    RegistryChange writeValue(const std::string& keyPath, const std::string& name,
                              const RegistryValue& value);
    // As deleteValue, telling a busy database apart.
    RegistryChange removeValue(const std::string& keyPath, const std::string& name);

private:
    bool executeRetrying(const char* sql);
    RegistryChange setValueChange(const std::string& keyPath, const std::string& name,
                                  const RegistryValue& value);
    const SqliteCalls* m_sqlite; // null when SQLite cannot be loaded
    sqlite3* m_db = nullptr;
    std::chrono::milliseconds m_busyTimeout;
};

} // namespace vsm::platform
