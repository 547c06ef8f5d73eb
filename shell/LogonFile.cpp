/*
 * Turns a small private key=value file into a LogonRequest, or into a problem text saying why not.
 * ReadPrivateFile checks the file and reads its bytes, ParseLines fills the request from them, and
 * a reason from either goes through Refuse, so a result carries a request or a problem, not both.
 * Buffers that held the password are wiped as they are given up. ApplyServerOfLogon writes the
 * server and port to the preferences, which has to happen before the logon reads them from there.
 */
#include "shell/LogonFile.h"

#include "foundation/Preferences.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "transport/ServerEndpoint.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::shell {
namespace {

// Far more than four short lines; a larger file is not a logon file.
constexpr size_t kMaxFileSize = 4096;
constexpr int32_t kMaxPort = 65535;

// Zeroes the whole buffer, not only the text: a string moved from or cut
// short keeps old characters past its end.
void Wipe(std::string& secret) {
    // A plain memset could be dropped by the compiler, since nothing reads the memory afterwards.
    explicit_bzero(secret.data(), secret.capacity());
    secret.clear();
}

LogonFileResult Refuse(const std::string& path, const std::string& why) {
    LogonFileResult result;
    result.problem = "logon file " + path + " " + why + "; not logging on";
    return result;
}

// The whole file, checked before a byte is read: the descriptor is the one
// checked, so the file cannot be swapped in between.
std::optional<std::string> ReadPrivateFile(const std::string& path, std::string& why) {
    // O_NOFOLLOW makes the open fail with ELOOP when the last path component is a link. O_NONBLOCK
    // keeps a FIFO without a writer from hanging the open before the type check below can refuse
    // it.
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        why = errno == ELOOP ? "is a symbolic link"
                             : std::string("cannot be opened (") + std::strerror(errno) + ")";
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        why = "cannot be examined";
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        why = "is not a regular file";
        return std::nullopt;
    }
    if (status.st_uid != ::geteuid()) {
        why = "belongs to another user";
        return std::nullopt;
    }
    // One group or other bit is enough to refuse: 0640 leaves 0040 after the mask, while 0600 and
    // 0400 leave 0.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        why = "may be used by other users (it needs mode 0600)";
        return std::nullopt;
    }
    if (static_cast<uint64_t>(status.st_size) > kMaxFileSize) {
        why = "is too large";
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    const ssize_t got = platform::readFull(file.get(), bytes.data(), bytes.size());
    if (got < 0) {
        Wipe(bytes);
        why = "cannot be read";
        return std::nullopt;
    }
    // A file that shrank since fstat gives fewer bytes than asked for, so the string is cut to
    // what was read.
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::optional<int32_t> ParsePort(std::string_view text) {
    int32_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // text: "8190x" yields 8190 but is refused. An empty value, "+80" or a number too big for
    // int32_t sets error instead.
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > kMaxPort)
        return std::nullopt;
    return port;
}

// Fills request from the lines; the reason for a refusal names the line, never
// its value.
bool ParseLines(std::string_view text, LogonRequest& request, std::string& why) {
    bool haveUser = false;
    bool havePassword = false;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // On a last line without a newline, end is npos: the line took all the rest, and the
        // emptied text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines are skipped, so the number in a message matches the one an
        // editor shows.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // Only the first "=" splits, so "password=a=b" gives the value "a=b". Nothing is trimmed:
        // spaces around the sign belong to the key or the value, and "user =ann" is an unknown
        // key.
        const size_t equals = line.find('=');
        const std::string_view key = line.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
        const std::string where = "line " + std::to_string(lineNumber);
        if (equals == std::string_view::npos) {
            why = "has no \"=\" on " + where;
            return false;
        }
        bool duplicate = false;
        if (key == "user") {
            duplicate = haveUser;
            haveUser = true;
            request.user = value;
        } else if (key == "password") {
            duplicate = havePassword;
            havePassword = true;
            // Assigning alone could free the old buffer or overwrite only its start, leaving
            // characters of an earlier password line in memory.
            Wipe(request.password);
            request.password = value;
        } else if (key == "server") {
            // Read before the assignment, because the optional itself marks that the key was seen.
            duplicate = request.server.has_value();
            request.server = std::string(value);
            if (value.empty()) {
                why = "names an empty server on " + where;
                return false;
            }
        } else if (key == "port") {
            duplicate = request.port.has_value();
            request.port = ParsePort(value);
            if (!request.port) {
                why = "has no port from 1 to 65535 on " + where;
                return false;
            }
        } else {
            why = "has an unknown key on " + where;
            return false;
        }
        // The repeated value has already replaced the first, which does no harm: after false the
        // caller drops the whole request.
        if (duplicate) {
            why = "repeats its key on " + where;
            return false;
        }
    }
    if (!haveUser || request.user.empty()) {
        why = "names no user";
        return false;
    }
    // Only the key has to be there: "password=" with nothing after it is accepted, whereas an
    // empty user is refused above.
    if (!havePassword) {
        why = "holds no password";
        return false;
    }
    return true;
}

} // namespace

LogonRequest::LogonRequest(LogonRequest&& other) noexcept
    : user(std::move(other.user)), password(std::move(other.password)),
      server(std::move(other.server)), port(other.port) {
    // Moving a short string copies characters stored inside the object, so the source can still
    // hold the password.
    Wipe(other.password);
}

LogonRequest& LogonRequest::operator=(LogonRequest&& other) noexcept {
    if (this != &other) {
        // Wiped before the move, which may release this buffer; the self-assignment test keeps
        // that from destroying the only copy.
        Wipe(password);
        user = std::move(other.user);
        password = std::move(other.password);
        server = std::move(other.server);
        port = other.port;
        Wipe(other.password);
    }
    return *this;
}

LogonRequest::~LogonRequest() {
    Wipe(password);
}

LogonFileResult ReadLogonFile(const std::string& path) {
    if (path.empty())
        return Refuse("(none)", "is not named");
    std::string why;
    std::optional<std::string> bytes = ReadPrivateFile(path, why);
    if (!bytes)
        return Refuse(path, why);
    LogonFileResult result;
    result.request.emplace();
    const bool parsed = ParseLines(*bytes, *result.request, why);
    // The request holds its own copies by now, so the raw bytes can go whether or not the parse
    // succeeded. A partly filled request is wiped by its destructor.
    Wipe(*bytes);
    if (!parsed)
        return Refuse(path, why);
    return result;
}

namespace {
constexpr char kLogonFileVariable[] = "VESMAR_LOGON_FILE";
} // namespace

bool LogonFileNamed() {
    const char* path = std::getenv(kLogonFileVariable);
    // A variable that is set but empty counts as naming no file.
    return path && *path;
}

LogonFileResult ReadLogonFileFromEnvironment() {
    if (!LogonFileNamed()) {
        LogonFileResult result;
        result.problem = "no logon file named; not logging on";
        return result;
    }
    return ReadLogonFile(std::getenv(kLogonFileVariable));
}

std::string ApplyServerOfLogon(const LogonRequest& request) {
    if (!request.server && !request.port)
        return {};
    // The logon reads the server from the preferences: without them (a
    // store that could not be made, on a full disk) it would go elsewhere.
    CPreferences* preferences = GetPreferences();
    // Starts false without preferences, so neither setter is reached through null and both kinds
    // of failure end in the message below. A part the request does not name keeps its stored
    // value.
    bool stored = preferences != nullptr;
    if (stored && request.server)
        stored = preferences->SetString(kServerSection, kServerHostKey, *request.server);
    if (stored && request.port)
        stored = preferences->SetLong(kServerSection, kServerPortKey, *request.port);
    if (stored)
        return {};
    return "the server the logon file names cannot be saved in the preferences: " +
           PreferencesProblem();
}

std::string LowerCaseUser(std::string user) {
    // Changes ASCII letters only, whatever the locale: "Ann" becomes "ann", and the bytes of a
    // UTF-8 letter stay as they are.
    for (char& c : user)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return user;
}

std::string ApplyServerOfNamedLogonFile() {
    if (!LogonFileNamed())
        return {};
    const LogonFileResult read = ReadLogonFileFromEnvironment();
    return read.request ? ApplyServerOfLogon(*read.request) : std::string();
}

} // namespace vsm::shell
