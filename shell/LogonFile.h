#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The headless logon's stand-in for the Connect dialog: a file of the user's
// own, readable by nobody else, with one "key=value" a line:
//   user=ann
//   password=secret
//   server=127.0.0.1      (optional: the stored server otherwise)
//   port=8190             (optional: the stored port otherwise)
namespace vsm::shell {

// What a logon file names. The password is wiped when the request goes.
struct LogonRequest {
    LogonRequest() = default;
    LogonRequest(LogonRequest&& other) noexcept;
    LogonRequest& operator=(LogonRequest&& other) noexcept;
    LogonRequest(const LogonRequest&) = delete;
    LogonRequest& operator=(const LogonRequest&) = delete;
    ~LogonRequest();

    std::string user;
    std::string password;
    std::optional<std::string> server;
    std::optional<int32_t> port;
};

struct LogonFileResult {
    std::optional<LogonRequest> request;
    // Why the file was refused; never holds a value read from it.
    std::string problem;
};

// Reads the file at path. Only a regular file (not a link) owned by this
// process's user, with no group or other permission bits, of a few kilobytes,
// whose every line is one of the keys above, each at most once, with user and
// password present and the port a number from 1 to 65535, gives a request.
LogonFileResult ReadLogonFile(const std::string& path);

// The file VESMAR_LOGON_FILE names; a problem when it names none.
LogonFileResult ReadLogonFileFromEnvironment();
// Whether VESMAR_LOGON_FILE names a file.
bool LogonFileNamed();

// Stores the request's server and port, when it names them, as the server to
// log on to. Empty when stored; else why not, in the user's words: a logon
// would then go to whatever server was stored before.
std::string ApplyServerOfLogon(const LogonRequest& request);

// Stores the server of the logon file VESMAR_LOGON_FILE names, when it names
// one that reads whole: a start by ticket or a resumed delivery logs on
// without the Connect dialog, to the stored server. Empty when stored or when
// there was nothing to store; else why not, as ApplyServerOfLogon says.
std::string ApplyServerOfNamedLogonFile();

// The user name as the server and the output know it.
std::string LowerCaseUser(std::string user);

} // namespace vsm::shell
