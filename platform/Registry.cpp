#include "platform/Registry.h"

#include "platform/Files.h"
#include "platform/FreeSpace.h"
#include "platform/SqliteLibrary.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vsm::platform {
namespace {

// Statements are small and run one at a time; a scope finalizes them.
class Statement {
public:
    // An open database implies bound calls.
    Statement(const SqliteCalls* sqlite, sqlite3* db, const char* sql) : m_sqlite(sqlite) {
        if (db)
            m_prepared = m_sqlite->prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() {
        if (m_stmt)
            m_sqlite->finalize(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    // SQLite's result of the preparation (a damaged or busy database fails it).
    int prepared() const { return m_prepared; }
    sqlite3_stmt* get() const { return m_stmt; }
    void bind(int index, const std::string& text) {
        m_sqlite->bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
    }
    void bind(int index, const RegistryValue& value) {
        static const uint8_t kEmpty = 0;
        m_sqlite->bind_blob(m_stmt, index, value.bytes.empty() ? &kEmpty : value.bytes.data(),
                            static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
    }
    // Steps to the end; true when the statement gave a row on the way (its
    // RETURNING clause names what it changed).
    bool stepAll(int& rc) {
        bool returned = false;
        while ((rc = m_sqlite->step(m_stmt)) == SQLITE_ROW)
            returned = true;
        return returned;
    }

private:
    const SqliteCalls* m_sqlite;
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepared = SQLITE_CANTOPEN;
};

std::string normaliseKey(std::string path) {
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

} // namespace

Registry::Registry(const std::string& databasePath, std::chrono::milliseconds busyTimeout)
    : m_sqlite(sqliteCalls()), m_path(databasePath), m_busyTimeout(busyTimeout) {
    if (!m_sqlite) {
        m_fault = RegistryFault::Failing;
        return;
    }
    // Create the file ourselves so that it is private from its first byte.
    // One that exists is left for SQLite to open: closing a descriptor of ours
    // on it would drop every lock this process's other connections hold there,
    // and another process would then take the database as unused.
    if (!UniqueFd(
             ::open(databasePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600))
             .valid() &&
        errno != EEXIST) {
        noteFault(SQLITE_CANTOPEN, errno);
        return;
    }
    if (const int opened = m_sqlite->open_v2(
            databasePath.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        opened != SQLITE_OK) {
        noteFault(opened);
        m_sqlite->close(m_db);
        m_db = nullptr;
        return;
    }
    m_sqlite->busy_timeout(m_db, static_cast<int>(m_busyTimeout.count()));
    // Two processes that set up a new database at once can see SQLITE_BUSY
    // without the busy handler being asked (switching to WAL upgrades a read
    // lock); such a step is tried again until the busy time-out has passed.
    //
    // With the write-ahead log, NORMAL syncs at checkpoints only: a crash
    // keeps the store whole, a power cut may forget the last writes, and a
    // render task's weight no longer waits for the disk each time.
    int rc = SQLITE_OK;
    for (const char* step : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                             "CREATE TABLE IF NOT EXISTS keys("
                             " path TEXT PRIMARY KEY COLLATE NOCASE)",
                             "CREATE TABLE IF NOT EXISTS vals("
                             " path TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE,"
                             " kind INTEGER NOT NULL, data BLOB NOT NULL,"
                             " PRIMARY KEY(path, name))"})
        if ((rc = executeRetrying(step)) != SQLITE_OK)
            break;
    if (rc != SQLITE_OK) {
        noteFault(rc);
        m_sqlite->close(m_db);
        m_db = nullptr;
    }
}

void Registry::noteFault(int rc, int systemError) {
    // A database that never opened keeps the reason it did not.
    if (!m_db && m_fault.load(std::memory_order_relaxed) != RegistryFault::None)
        return;
    RegistryFault fault = RegistryFault::Failing;
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        fault = RegistryFault::Damaged;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        fault = RegistryFault::Busy;
        break;
    case SQLITE_FULL:
        fault = RegistryFault::Full;
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        fault = RegistryFault::Unwritable;
        break;
    case SQLITE_CANTOPEN:
        fault = systemError == ENOSPC ? RegistryFault::Full
                : systemError == EACCES || systemError == EROFS || systemError == EPERM
                    ? RegistryFault::Unwritable
                    : RegistryFault::Failing;
        break;
    default:
        break;
    }
    // A write that failed for want of room says so in many ways (an I/O
    // error of the log, of its index); the disk's own figure tells it.
    if ((fault == RegistryFault::Failing || fault == RegistryFault::Unwritable) &&
        freeDiskSpace(folderOf(m_path)) == 0)
        fault = RegistryFault::Full;
    m_fault.store(fault, std::memory_order_relaxed);
}

RegistryChange Registry::changeOf(int rc, int done) {
    if (rc == done)
        return RegistryChange::Done;
    noteFault(rc);
    return (rc & 0xFF) == SQLITE_BUSY ? RegistryChange::Busy : RegistryChange::Failed;
}

Registry::~Registry() {
    if (m_db)
        m_sqlite->close(m_db);
}

std::string Registry::defaultDatabasePath() {
    return vesmarHome() + "/registry.db";
}

int Registry::executeRetrying(const char* sql) {
    const auto deadline = std::chrono::steady_clock::now() + m_busyTimeout;
    for (;;) {
        const int rc = m_sqlite->exec(m_db, sql, nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Registry::createKey(const std::string& keyPath) {
    return createKeyChange(keyPath) == RegistryChange::Done;
}

RegistryChange Registry::createKeyChange(const std::string& keyPath) {
    const std::string path = normaliseKey(keyPath);
    Statement insert(m_sqlite, m_db, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
    if (!insert)
        return changeOf(insert.prepared(), SQLITE_OK);
    if (path.empty())
        return RegistryChange::Failed;
    // Every key above the requested one exists too, as in the registry.
    for (size_t pos = 0; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '\\')
            continue;
        m_sqlite->reset(insert.get());
        insert.bind(1, path.substr(0, pos));
        const RegistryChange step = changeOf(m_sqlite->step(insert.get()), SQLITE_DONE);
        if (step != RegistryChange::Done)
            return step;
    }
    return RegistryChange::Done;
}

bool Registry::keyExists(const std::string& keyPath) {
    Statement query(m_sqlite, m_db, "SELECT 1 FROM keys WHERE path = ?1");
    if (!query)
        return false;
    query.bind(1, normaliseKey(keyPath));
    return m_sqlite->step(query.get()) == SQLITE_ROW;
}

RegistryAnswer Registry::getValue(const std::string& keyPath, const std::string& name,
                                  RegistryValue& value) {
    Statement query(m_sqlite, m_db, "SELECT kind, data FROM vals WHERE path = ?1 AND name = ?2");
    if (!query)
        return RegistryAnswer::Failed;
    query.bind(1, normaliseKey(keyPath));
    query.bind(2, name);
    switch (m_sqlite->step(query.get())) {
    case SQLITE_ROW:
        break;
    case SQLITE_DONE:
        return RegistryAnswer::Missing;
    default:
        return RegistryAnswer::Failed;
    }
    value.kind = static_cast<RegistryValueKind>(m_sqlite->column_int(query.get(), 0));
    const auto* data = static_cast<const uint8_t*>(m_sqlite->column_blob(query.get(), 1));
    const int size = m_sqlite->column_bytes(query.get(), 1);
    value.bytes.clear();
    if (data && size > 0)
        value.bytes.assign(data, data + size);
    return RegistryAnswer::Found;
}

bool Registry::setValue(const std::string& keyPath, const std::string& name,
                        const RegistryValue& value) {
    return setValueChange(keyPath, name, value) == RegistryChange::Done;
}

RegistryChange Registry::writeValue(const std::string& keyPath, const std::string& name,
                                    const RegistryValue& value) {
    if (!keyExists(keyPath)) {
        const RegistryChange created = createKeyChange(keyPath);
        if (created != RegistryChange::Done)
            return created;
    }
    return setValueChange(keyPath, name, value);
}

RegistryChange Registry::setValueChange(const std::string& keyPath, const std::string& name,
                                        const RegistryValue& value) {
    Statement upsert(m_sqlite, m_db,
                     "INSERT OR REPLACE INTO vals(path, name, kind, data) "
                     "VALUES(?1, ?2, ?3, ?4)");
    if (!upsert)
        return changeOf(upsert.prepared(), SQLITE_OK);
    upsert.bind(1, normaliseKey(keyPath));
    upsert.bind(2, name);
    m_sqlite->bind_int(upsert.get(), 3, static_cast<int>(value.kind));
    upsert.bind(4, value);
    return changeOf(m_sqlite->step(upsert.get()), SQLITE_DONE);
}

bool Registry::deleteValue(const std::string& keyPath, const std::string& name) {
    return removeValue(keyPath, name) == RegistryChange::Done;
}

RegistryChange Registry::removeValue(const std::string& keyPath, const std::string& name) {
    // The statement itself names what it deleted: the connection's count of
    // changes is shared with every thread that writes through it.
    Statement remove(m_sqlite, m_db, "DELETE FROM vals WHERE path = ?1 AND name = ?2 RETURNING 1");
    if (!remove)
        return changeOf(remove.prepared(), SQLITE_OK);
    remove.bind(1, normaliseKey(keyPath));
    remove.bind(2, name);
    int step = SQLITE_ROW;
    const bool deleted = remove.stepAll(step);
    const RegistryChange change = changeOf(step, SQLITE_DONE);
    return change == RegistryChange::Done && !deleted ? RegistryChange::Absent : change;
}

RegistryChange Registry::replaceValueIf(const std::string& keyPath, const std::string& name,
                                        const std::optional<RegistryValue>& expected,
                                        const std::optional<RegistryValue>& value) {
    if (!value && !expected)
        return RegistryChange::Absent;
    if (value && !keyExists(keyPath)) {
        const RegistryChange created = createKeyChange(keyPath);
        if (created != RegistryChange::Done)
            return created;
    }
    // One statement each, so that no other writer's change comes between the
    // comparison and the change; its RETURNING row says whether it changed.
    const char* sql =
        !value     ? "DELETE FROM vals WHERE path = ?1 AND name = ?2 AND kind = ?5 AND data = ?6 "
                     "RETURNING 1"
        : expected ? "UPDATE vals SET kind = ?3, data = ?4 "
                     "WHERE path = ?1 AND name = ?2 AND kind = ?5 AND data = ?6 RETURNING 1"
                   : "INSERT OR IGNORE INTO vals(path, name, kind, data) VALUES(?1, ?2, ?3, ?4) "
                     "RETURNING 1";
    Statement change(m_sqlite, m_db, sql);
    if (!change)
        return changeOf(change.prepared(), SQLITE_OK);
    change.bind(1, normaliseKey(keyPath));
    change.bind(2, name);
    if (value) {
        m_sqlite->bind_int(change.get(), 3, static_cast<int>(value->kind));
        change.bind(4, *value);
    }
    if (expected) {
        m_sqlite->bind_int(change.get(), 5, static_cast<int>(expected->kind));
        change.bind(6, *expected);
    }
    int step = SQLITE_ROW;
    const bool changed = change.stepAll(step);
    const RegistryChange outcome = changeOf(step, SQLITE_DONE);
    return outcome == RegistryChange::Done && !changed ? RegistryChange::Superseded : outcome;
}

} // namespace vsm::platform
