#pragma once

#include <sqlite3.h>

namespace vsm::platform {

// The SQLite calls the preference store makes, bound from the shared library
// when the store is first opened rather than at program start: a program that
// never opens the store (a codec plug-in's compress or decompress) does not
// load or relocate SQLite at all.
struct SqliteCalls {
    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_close) close;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_prepare_v2) prepare_v2;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_bind_text) bind_text;
    decltype(&sqlite3_bind_int) bind_int;
    decltype(&sqlite3_bind_blob) bind_blob;
    decltype(&sqlite3_column_int) column_int;
    decltype(&sqlite3_column_blob) column_blob;
    decltype(&sqlite3_column_bytes) column_bytes;
};

// The bound calls, loading the library on the first call (from any thread);
// null when the library or one of its calls cannot be had. The library stays
// loaded for the life of the process.
const SqliteCalls* sqliteCalls();

} // namespace vsm::platform
