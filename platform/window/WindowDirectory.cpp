/*
 * Keeps a registry of windows, shared by the user's processes, as small files named by the handle
 * in decimal. publish writes an entry under a temporary name and links it to a free random handle;
 * lookup and findByTitle read entries back, and withdraw deletes one. Both readers go through
 * readLiveEntry, which checks the recorded process id and start time against /proc and deletes
 * entries that are stale or do not parse. The processes meet in the file system instead of under a
 * lock: link() decides who gets a handle.
 */
#include "platform/window/WindowDirectory.h"

#include "platform/Files.h"
#include "platform/Random.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::platform::windowDirectory {
namespace {

constexpr const char* kMagic = "vesmar-window 1";
constexpr size_t kMaxEntryBytes = 64 * 1024;
// Handles stay positive as signed 32-bit numbers: the system passes them as longs.
constexpr uint32_t kHandleLimit = 0x7FFFFFFF;

// The folder is ensured on each call, so the first window to need it finds it made. An exception
// raised here is turned into "no window" by lookup and findByTitle.
std::string folder() {
    const std::string path = runtimeFolder() + "/windows";
    ensurePrivateFolder(path);
    return path;
}

std::string entryPath(const std::string& folder, WindowHandle window) {
    return folder + "/" + std::to_string(window);
}

// Reads until end of file instead of asking for the size first, because files under /proc report a
// size of 0. A text longer than kMaxEntryBytes counts as unreadable, and O_NOFOLLOW refuses a
// symbolic link as the last path component.
std::optional<std::string> readSmallFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got =
            retryOnInterrupt([&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > kMaxEntryBytes)
            return std::nullopt;
    }
}

// Accepts the text only when all of it is a number that fits T: "42" gives 42, while "42x", an
// empty text or an overflowing value gives false.
template <typename T> bool parseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Splits off the next line; false when there is none.
bool nextLine(std::string_view& rest, std::string_view& line) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

std::optional<WindowEntry> parseEntry(WindowHandle window, std::string_view text) {
    WindowEntry entry;
    entry.handle = window;
    std::string_view magic, pid, start, socket;
    if (!nextLine(text, magic) || magic != kMagic || !nextLine(text, pid) ||
        !nextLine(text, start) || !nextLine(text, socket) || !parseNumber(pid, entry.pid) ||
        !parseNumber(start, entry.startTime) || entry.pid <= 0 || socket.empty())
        return std::nullopt;
    entry.socket = socket;
    entry.title = text;
    return entry;
}

bool isLive(const WindowEntry& entry) {
    return processStartTime(entry.pid) == entry.startTime;
}

// Reads one entry; an entry of a process that has ended is removed with the
// socket it names (both lie in the user's private folder).
std::optional<WindowEntry> readLiveEntry(const std::string& folder, WindowHandle window) {
    const std::string path = entryPath(folder, window);
    auto text = readSmallFile(path);
    if (!text)
        return std::nullopt;
    auto entry = parseEntry(window, *text);
    if (!entry) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    if (!isLive(*entry)) {
        ::unlink(path.c_str());
        // The path comes from the file's text, so it is deleted only if it begins with the runtime
        // folder.
        if (entry->socket.rfind(runtimeFolder() + "/", 0) == 0)
            ::unlink(entry->socket.c_str());
        return std::nullopt;
    }
    return entry;
}

} // namespace

uint64_t processStartTime(int32_t pid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text)
        return 0;
    // The command name in parentheses may hold anything; the fields follow its end.
    const size_t close = text->rfind(')');
    if (close == std::string::npos)
        return 0;
    std::string_view rest(*text);
    rest.remove_prefix(close + 1);
    // After the name: state is field 3, start time field 22.
    int field = 2;
    size_t pos = 0;
    // rest begins with the space after the name, as in " S 1 ...": the first round steps onto the
    // S and makes it field 3, and 19 more rounds reach field 22.
    while (field < 22) {
        pos = rest.find(' ', pos);
        if (pos == std::string_view::npos)
            return 0;
        ++pos;
        ++field;
    }
    const size_t end = rest.find(' ', pos);
    uint64_t start = 0;
    if (!parseNumber(rest.substr(pos, end - pos), start))
        return 0;
    return start;
}

uint64_t ownStartTime() {
    static const uint64_t start = processStartTime(static_cast<int32_t>(::getpid()));
    return start;
}

WindowHandle publish(const std::string& title, const std::string& socketPath) {
    const std::string dir = folder();
    const std::string text = std::string(kMagic) + "\n" + std::to_string(::getpid()) + "\n" +
                             std::to_string(ownStartTime()) + "\n" + socketPath + "\n" + title;
    // Written whole under a private name, then linked under the handle: link()
    // fails when that handle is taken, and readers never see half an entry.
    char name[64];
    uint32_t salt = 0;
    randomBytes(&salt, sizeof salt);
    snprintf(name, sizeof name, "/.new-%d-%08x", static_cast<int>(::getpid()), salt);
    const std::string temporary = dir + name;
    {
        // O_EXCL makes the open fail if the temporary name is already there. The enclosing block
        // closes the file before it is linked.
        UniqueFd fd(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() || !writeAll(fd.get(), text.data(), text.size())) {
            ::unlink(temporary.c_str());
            return 0;
        }
    }
    WindowHandle handle = 0;
    // Each round draws a new number, and adding 1 keeps out 0, which means failure. After 64 taken
    // handles, or an error other than EEXIST, the handle stays 0. The temporary name goes in
    // either case: link() gave the file a second name, so the entry remains.
    for (int attempt = 0; attempt < 64 && handle == 0; ++attempt) {
        const WindowHandle candidate = 1 + randomBelow(kHandleLimit);
        const std::string path = entryPath(dir, candidate);
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            handle = candidate;
        } else if (errno == EEXIST) {
            // Taken, unless by a process that has ended: then it is freed and retried.
            readLiveEntry(dir, candidate);
        } else {
            break;
        }
    }
    ::unlink(temporary.c_str());
    return handle;
}

void withdraw(WindowHandle window) {
    ::unlink(entryPath(folder(), window).c_str());
}

std::optional<WindowEntry> lookup(WindowHandle window) {
    if (window == 0 || window > kHandleLimit)
        return std::nullopt;
    try {
        return readLiveEntry(folder(), window);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

WindowHandle findByTitle(const std::string& title) {
    if (title.empty())
        return 0;
    std::string dir;
    try {
        dir = folder();
    } catch (const std::exception&) {
        return 0;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
    if (!listing)
        return 0;
    while (const dirent* item = ::readdir(listing.get())) {
        WindowHandle window = 0;
        const std::string_view name(item->d_name);
        // Skips names that are not wholly a number, among them ".", ".." and the ".new-" files
        // still being written. When several live windows share the title, the first one listed
        // wins, and readdir promises no order.
        if (!parseNumber(name, window) || window == 0)
            continue;
        auto entry = readLiveEntry(dir, window);
        if (entry && entry->title == title)
            return window;
    }
    return 0;
}

} // namespace vsm::platform::windowDirectory
