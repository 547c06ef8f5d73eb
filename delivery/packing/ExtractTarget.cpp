/*
 * Turns a stored backslash path into checked components, walks folders by descriptor and gives a
 * finished file a name nobody holds. SplitStoredPath rejects the whole path on one bad component,
 * and its result can feed OpenSubfolders, which opens one level at a time relative to the last.
 * MoveToUniqueName tries numbered candidates and relies on a rename that refuses to replace, so
 * the kernel and not an earlier check decides whether a name is free.
 */
#include "delivery/packing/ExtractTarget.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::delivery {

namespace {

bool IsSafeComponent(const std::string& part) {
    if (part.empty() || part == "." || part == "..")
        return false;
    // The length 2 is needed: built from the literal alone, the string would end at the NUL and
    // only "/" would be searched for.
    return part.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

constexpr unsigned kMostCandidates = 100000;

// name itself, then "stem N.ext".
std::string Candidate(const std::string& name, unsigned n) {
    if (n == 0)
        return name;
    // The last dot splits the name, so "a.tar.gz" with 2 gives "a.tar 2.gz". A dot in first place
    // is no extension: ".profile" with 1 gives ".profile 1".
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return stem + " " + std::to_string(n) + extension;
}

// Renames without replacing what is at `to`: false with EEXIST when taken.
bool RenameNoReplace(int dirFd, const std::string& from, const std::string& to) {
    if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean the flag or the call is unsupported; others, EEXIST among them,
    // go to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link cannot replace anything.
    if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0)
        return false;
    ::unlinkat(dirFd, from.c_str(), 0);
    return true;
}

} // namespace

bool IsDriveName(const std::string& name) {
    return name.size() == 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool SplitStoredPath(const std::string& stored, std::vector<std::string>* parts) {
    parts->clear();
    // One leading separator marks the path as relative to the chosen item.
    const size_t start = !stored.empty() && stored[0] == '\\' ? 1 : 0;
    std::vector<std::string> found;
    std::string current;
    // Runs one step past the end so that the last component is closed like the others.
    // "\sub\file.wav" starts at 1 and yields "sub" and "file.wav"; an empty path or a trailing
    // backslash yields an empty component and fails.
    for (size_t i = start; i <= stored.size(); ++i) {
        if (i == stored.size() || stored[i] == '\\') {
            if (!IsSafeComponent(current) || (found.empty() && IsDriveName(current)))
                return false;
            found.push_back(std::move(current));
            current.clear();
        } else {
            current += stored[i];
        }
    }
    *parts = std::move(found);
    return true;
}

platform::UniqueFd OpenFolder(const std::string& path) {
    return platform::UniqueFd(platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
}

platform::UniqueFd OpenSubfolders(int dirFd, const std::vector<std::string>& parts, size_t count,
                                  bool create) {
    // Works on a duplicate, so the caller's dirFd stays open when current is replaced. With count
    // 0 the duplicate itself is returned. count must not exceed parts.size().
    platform::UniqueFd current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current.valid(); ++i) {
        const char* name = parts[i].c_str();
        auto openChild = [&] {
            return platform::retryOnInterrupt([&] {
                return ::openat(current.get(), name,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
        };
        int child = openChild();
        if (child < 0 && errno == ENOENT && create) {
            struct stat parent {};
            const mode_t mode =
                ::fstat(current.get(), &parent) == 0 ? parent.st_mode & 07777 : 0755;
            // EEXIST means someone made the entry after the failed open; opening it again without
            // following links decides whether it is usable.
            if (::mkdirat(current.get(), name, mode) != 0 && errno != EEXIST)
                return {};
            // mkdir applies the umask; the folder takes its parent's bits.
            child = openChild();
            if (child >= 0)
                ::fchmod(child, mode);
        }
        // Closes the parent and steps down; a failed open stores an invalid descriptor, which ends
        // the loop.
        current.reset(child);
    }
    return current;
}

bool MoveToUniqueName(int dirFd, const std::string& from, const std::string& name,
                      std::string* chosen, unsigned* next,
                      const std::function<bool(const std::string&)>& beforeRename) {
    const unsigned first = next ? *next : 0;
    // Counts tries from the starting number: with *next at 5 the candidates run from 5 to 100004.
    for (unsigned n = first; n - first < kMostCandidates; ++n) {
        const std::string candidate = Candidate(name, n);
        if (beforeRename) {
            // Only a name that is free is told: each telling may cost a write.
            struct stat taken {};
            if (::fstatat(dirFd, candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            if (errno != ENOENT)
                return false;
            if (!beforeRename(candidate))
                return false;
        }
        if (RenameNoReplace(dirFd, from, candidate)) {
            *chosen = candidate;
            if (next)
                *next = n + 1;
            return true;
        }
        // The name was taken, possibly after the check above, so the next one is tried, and
        // beforeRename may be called again with it.
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

int64_t RegularFileSize(int dirFd, const std::string& name) {
    struct stat info {};
    // A symbolic link is examined itself and is not a regular file, so it gives -1 as well.
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return info.st_size;
}

} // namespace vsm::delivery
