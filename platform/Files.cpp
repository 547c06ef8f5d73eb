/*
 * Wraps descriptor input and output, exclusive file creation, temporary marks and path look-ups
 * over POSIX calls, whose failures come back as plain results. plainFileInside holds the whole
 * containment check, and isPlainFileInside only asks whether it gave a path. modulePath falls back
 * on executablePath, and syncFolderOf finds its folder through folderOf.
 */
#include "platform/Files.h"

#include "platform/Random.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vsm::platform {

bool writeAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = retryOnInterrupt([&] { return ::write(fd, bytes, size); });
        // A write that takes 0 bytes sets no errno, so EIO is supplied; going on instead could
        // loop forever.
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

ssize_t readFull(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    size_t total = 0;
    while (total < size) {
        const ssize_t got =
            retryOnInterrupt([&] { return ::read(fd, bytes + total, size - total); });
        // An error after some bytes have come still answers -1, and the count so far is lost.
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

UniqueFd createUniqueFile(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, std::string& path, int mode) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char bytes[10];
        randomBytes(bytes, sizeof bytes);
        std::string name = prefix;
        // Each of the ten bytes picks one of 36 characters. 256 is 7 * 36 + 4, so "a" to "d" come
        // up slightly more often; O_EXCL, not the draw, is what guarantees a new file.
        for (unsigned char b : bytes)
            name += kAlphabet[b % (sizeof kAlphabet - 1)];
        name += suffix;
        path = folder + "/" + name;
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid())
            return fd;
        // Only a name already taken is worth another draw; a missing folder, say, would fail the
        // same way each time.
        if (errno != EEXIST)
            break;
    }
    path.clear();
    return {};
}

namespace {

constexpr const char* kTemporaryMark = "user.vesmar.temporary";

} // namespace

void markTemporary(int fd) {
    (void)::fsetxattr(fd, kTemporaryMark, "1", 1, 0);
}

void markTemporary(const std::string& path) {
    (void)::lsetxattr(path.c_str(), kTemporaryMark, "1", 1, 0);
}

bool isMarkedTemporary(const std::string& path) {
    char mark = 0;
    // One byte of room is enough: a longer value fails instead of being cut, and so does a missing
    // attribute, so both count as unmarked.
    return ::lgetxattr(path.c_str(), kTemporaryMark, &mark, 1) == 1 && mark == '1';
}

namespace {

// The path with every link resolved; empty when it cannot be resolved.
std::string resolved(const std::string& path) {
    // With a null buffer realpath allocates the result by malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> full(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return full ? std::string(full.get()) : std::string();
}

} // namespace

std::string plainFileInside(const std::string& path, const std::string& folder) {
    if (path.empty() || path.size() >= PATH_MAX || folder.empty())
        return {};
    struct stat link {};
    // lstat looks at the last component itself, so a symbolic link there is refused even when it
    // leads to a regular file.
    if (::lstat(path.c_str(), &link) != 0 || !S_ISREG(link.st_mode))
        return {};
    std::string inside = resolved(folder);
    if (inside.empty())
        return {};
    // The closing slash keeps "/data/a" from accepting "/data/ab/x"; the root already ends in one.
    if (inside.back() != '/')
        inside += '/';
    std::string file = resolved(path);
    if (file.size() <= inside.size() || file.compare(0, inside.size(), inside) != 0)
        return {};
    // The file the resolved path names must be the one checked above.
    struct stat target {};
    // Device and inode together identify a file, so a path that came to lead elsewhere between
    // lstat and realpath is refused.
    if (::stat(file.c_str(), &target) != 0 || target.st_dev != link.st_dev ||
        target.st_ino != link.st_ino)
        return {};
    return file;
}

bool isPlainFileInside(const std::string& path, const std::string& folder) {
    return !plainFileInside(path, folder).empty();
}

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminating zero, so the length bounds the string.
    return std::string(buffer, static_cast<size_t>(length));
}

std::string modulePath(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) == 0 || !info.dli_fname)
        return {};
    std::string name = info.dli_fname;
    // A name without a folder cannot be resolved reliably, so it is taken for the running program.
    if (name.empty() || name.find('/') == std::string::npos)
        return executablePath();
    char resolved[PATH_MAX];
    return realpath(name.c_str(), resolved) ? std::string(resolved) : name;
}

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

void syncFolderOf(const std::string& path) {
    const UniqueFd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        retryOnInterrupt([&] { return ::fsync(folder.get()); });
}

} // namespace vsm::platform
