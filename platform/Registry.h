#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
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
// time-out, and nothing changed; Absent: there was nothing to delete;
// Superseded: the stored value was no longer the one expected, and nothing
// changed.
enum class RegistryChange { Done, Absent, Busy, Failed, Superseded };

// Why the database could not be opened, or refused the last change that
// failed: Damaged, it is no database (or a broken one); Busy, another program
// held it past the busy time-out; Full, its disk has no room; Unwritable, it
// may not be opened or written (permissions, a read-only disk); Failing, any
// other failure of the file.
enum class RegistryFault { None, Damaged, Busy, Full, Unwritable, Failing };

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
    // Why the open failed, or the latest change that failed; None when
    // neither did.
    RegistryFault fault() const { return m_fault.load(std::memory_order_relaxed); }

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
    // Writes the value (none: deletes it) only while the stored one is still
    // `expected` (none: missing), in one step no other writer comes between;
    // Superseded, changing nothing, when it is not. A deletion that finds
    // nothing to delete is Absent.
    RegistryChange replaceValueIf(const std::string& keyPath, const std::string& name,
                                  const std::optional<RegistryValue>& expected,
                                  const std::optional<RegistryValue>& value);

private:
    // SQLite's result of the statement, tried again while busy within the
    // busy time-out.
    int executeRetrying(const char* sql);
    RegistryChange setValueChange(const std::string& keyPath, const std::string& name,
                                  const RegistryValue& value);
    // A step's outcome as a change (`done` is the step's code of success);
    // a failure's fault is noted.
    RegistryChange changeOf(int rc, int done);
    void noteFault(int rc, int systemError = 0);
    const SqliteCalls* m_sqlite; // null when SQLite cannot be loaded
    sqlite3* m_db = nullptr;
    std::string m_path;
    std::chrono::milliseconds m_busyTimeout;
    std::atomic<RegistryFault> m_fault{RegistryFault::None};
};

} // namespace vsm::platform
