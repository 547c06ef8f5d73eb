#include "cache/CacheServices.h"

#include "cache/CacheFolderNames.h"
#include "foundation/LogScope.h"
#include "platform/Files.h"
#include "platform/window/WindowDirectory.h"

#include <charconv>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Marks an empty download target with the process that made it (its number
// and start time, so a recycled number does not pass for it).
constexpr const char* kPendingTargetMark = "user.vesmar.pending-target";

constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kReceivedMediaPrefix = ".media-";
// A compression's or decompression's output (the codec's replacement file).
constexpr std::string_view kOutputPrefix = ".vsm-";

// The path without "." and ".." parts and with its folders' links resolved,
// so that one folder compares equal under any of its spellings.
std::filesystem::path Resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::path(path).lexically_normal() : resolved;
}

// Whether the path lies in the folder the cache keeps under the root: only
// the cache writes there, so a temporary's name there is one of its
// temporaries, marked or not.
bool LiesInCacheFolders(const std::filesystem::path& path, const std::filesystem::path& root) {
    const std::filesystem::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() == CacheFolderNames::kCache;
}

// Whether the file is one the cache made as a temporary of output: a
// temporary's name, and either the mark every temporary gets when it is made
// or, for those of earlier versions, which carry none, a place in the cache's
// own folders. A user's own file of such a name elsewhere is never taken, and
// no finished media has such a name (ShortenFileName).
bool IsOutputTemporary(const std::filesystem::path& path, bool inCacheFolders) {
    return CCacheServices::IsOutputTemporaryName(path.filename().string()) &&
           (inCacheFolders || vsm::platform::isMarkedTemporary(path.string()));
}

using FileKey = std::pair<dev_t, ino_t>;

// Every file a process of this user holds open: a temporary that one holds is
// still being written, whoever writes it.
std::set<FileKey> FilesHeldOpen() {
    namespace fs = std::filesystem;
    std::set<FileKey> held;
    std::error_code error;
    for (fs::directory_iterator proc("/proc", error), end; !error && proc != end;
         proc.increment(error)) {
        const std::string pid = proc->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd;
             !fdError && fd != fdEnd; fd.increment(fdError)) {
            struct stat info {};
            if (::stat(fd->path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
                held.insert({info.st_dev, info.st_ino});
        }
    }
    return held;
}

// True when the empty file carries the mark of a download target whose maker
// has ended; a file without the mark may be anyone's and is never taken.
bool IsTargetOfEndedProcess(const std::string& path) {
    char mark[64] = {};
    const ssize_t length = ::lgetxattr(path.c_str(), kPendingTargetMark, mark, sizeof mark - 1);
    if (length <= 0)
        return false;
    const std::string_view text(mark, static_cast<size_t>(length));
    const size_t space = text.find(' ');
    int32_t pid = 0;
    uint64_t start = 0;
    if (space == std::string_view::npos ||
        std::from_chars(text.data(), text.data() + space, pid).ec != std::errc() ||
        std::from_chars(text.data() + space + 1, text.data() + text.size(), start).ec !=
            std::errc() ||
        pid <= 0 || start == 0)
        return false;
    return vsm::platform::windowDirectory::processStartTime(pid) != start;
}

std::mutex s_sweptMutex;
std::set<std::string> s_swept;

} // namespace

void CCacheServices::MarkPendingTarget(int fd) {
    // Asked each time, not remembered: a forked child marks as itself.
    const auto pid = static_cast<int32_t>(::getpid());
    const std::string mark = std::to_string(pid) + " " +
                             std::to_string(vsm::platform::windowDirectory::processStartTime(pid));
    // Best effort: on a file system without the mark the target is never
    // cleared by a later start, which loses nothing.
    (void)::fsetxattr(fd, kPendingTargetMark, mark.data(), mark.size(), 0);
}

void CCacheServices::ClearPendingTarget(const std::string& path) {
    (void)::lremovexattr(path.c_str(), kPendingTargetMark);
}

int32_t CCacheServices::RemoveUnfinishedFiles(const std::string& folder) {
    CLogScope scope(LOG_SOURCE_VQSV, "CCacheServices::RemoveUnfinishedFiles");
    namespace fs = std::filesystem;
    int32_t removed = 0;
    bool heldKnown = false;
    std::set<FileKey> held;
    std::error_code error;
    // The folder is a project's cache root.
    fs::path swept = fs::path(folder).lexically_normal();
    if (swept.filename().empty())
        swept = swept.parent_path();
    // Links are not followed: only the cache's own files go.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        bool unfinished = false;
        if (IsOutputTemporary(it->path(),
                              LiesInCacheFolders(it->path().lexically_normal(), swept))) {
            // Another host or control application sharing the cache may be
            // writing it now.
            if (!heldKnown) {
                held = FilesHeldOpen();
                heldKnown = true;
            }
            unfinished = held.count({info.st_dev, info.st_ino}) == 0;
        } else if (info.st_size == 0) {
            // A user's own empty file stays; so does the target of a download
            // another process still waits for.
            unfinished = IsTargetOfEndedProcess(it->path());
        }
        std::error_code removeError;
        if (unfinished && fs::remove(it->path(), removeError))
            ++removed;
    }
    if (removed > 0)
        VSM_LOG(LOG_LEVEL_INFO,
                "Removed " << removed << " unfinished files left in the cache " << folder);
    return removed;
}

std::string CCacheServices::MakeMediaPartName(const std::string& stem) {
    return std::string(kReceivedMediaPrefix) + stem + std::string(kPartSuffix);
}

bool CCacheServices::IsOutputTemporaryName(const std::string& name) {
    const bool partial =
        name.size() > kPartSuffix.size() &&
        name.compare(name.size() - kPartSuffix.size(), kPartSuffix.size(), kPartSuffix) == 0;
    return partial &&
           (name.rfind(kOutputPrefix, 0) == 0 || name.rfind(kReceivedMediaPrefix, 0) == 0);
}

int32_t CCacheServices::RemoveOutputTemporariesIn(const std::string& folder) {
    namespace fs = std::filesystem;
    int32_t removed = 0;
    bool heldKnown = false;
    std::set<FileKey> held;
    std::error_code error;
    const std::string root = GetCacheRoot().GetPath();
    const bool inCacheFolders =
        !root.empty() && LiesInCacheFolders(Resolved(folder), Resolved(root));
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            !IsOutputTemporary(it->path(), inCacheFolders))
            continue;
        // A control application started since may be writing there already.
        if (!heldKnown) {
            held = FilesHeldOpen();
            heldKnown = true;
        }
        if (held.count({info.st_dev, info.st_ino}) != 0)
            continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}

int32_t CCacheServices::RemoveUnfinishedFilesOnce(const std::string& folder) {
    if (folder.empty())
        return 0;
    // One folder under any of its spellings ("a/b", "a/b/", a link to it).
    std::error_code error;
    std::string key = std::filesystem::weakly_canonical(folder, error).string();
    if (error)
        key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    {
        const std::lock_guard lock(s_sweptMutex);
        if (!s_swept.insert(key).second)
            return 0;
    }
    return RemoveUnfinishedFiles(folder);
}
