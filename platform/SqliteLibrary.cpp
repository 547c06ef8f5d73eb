/*
 * Resolves the SQLite functions at run time into one table of pointers. sqliteCalls runs
 * loadSqlite on its first call and keeps the outcome, so a failed load is not tried again. The
 * table is all or nothing: one missing symbol discards it, and a caller that gets a table may use
 * every entry without checking.
 */
#include "platform/SqliteLibrary.h"

#include <dlfcn.h>
#include <optional>

namespace vsm::platform {
namespace {

template <typename Call> bool bindCall(void* library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(::dlsym(library, name));
    return call != nullptr;
}

std::optional<SqliteCalls> loadSqlite() {
    void* library = ::dlopen(VSM_SQLITE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::nullopt;
    SqliteCalls calls{};
    // The chain stops at the first symbol not found; the fields after it stay null from the empty
    // initializer.
    const bool bound = bindCall(library, "sqlite3_open_v2", calls.open_v2) &&
                       bindCall(library, "sqlite3_close", calls.close) &&
                       bindCall(library, "sqlite3_busy_timeout", calls.busy_timeout) &&
                       bindCall(library, "sqlite3_exec", calls.exec) &&
                       bindCall(library, "sqlite3_prepare_v2", calls.prepare_v2) &&
                       bindCall(library, "sqlite3_finalize", calls.finalize) &&
                       bindCall(library, "sqlite3_reset", calls.reset) &&
                       bindCall(library, "sqlite3_step", calls.step) &&
                       bindCall(library, "sqlite3_bind_text", calls.bind_text) &&
                       bindCall(library, "sqlite3_bind_int", calls.bind_int) &&
                       bindCall(library, "sqlite3_bind_blob", calls.bind_blob) &&
                       bindCall(library, "sqlite3_column_int", calls.column_int) &&
                       bindCall(library, "sqlite3_column_blob", calls.column_blob) &&
                       bindCall(library, "sqlite3_column_bytes", calls.column_bytes);
    if (!bound) {
        ::dlclose(library);
        return std::nullopt;
    }
    // The handle is dropped without dlclose, because unloading would leave the bound pointers
    // dangling.
    return calls;
}

} // namespace

const SqliteCalls* sqliteCalls() {
    // Initialization of a local static runs once, and threads arriving meanwhile wait for it.
    static const std::optional<SqliteCalls> calls = loadSqlite();
    return calls ? &*calls : nullptr;
}

} // namespace vsm::platform
