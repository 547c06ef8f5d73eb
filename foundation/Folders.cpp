/*
 * Creates, empties, removes and moves files and folders with POSIX calls. Deletion works through
 * open descriptors, folder by folder, and goes on past single failures. A move picks a free name,
 * then MoveNoReplace tries a rename that cannot replace, a hard link, a plain rename or a copy,
 * depending on errno. Its helpers therefore have to leave errno meaningful for VsmMoveFile, which
 * retries on EEXIST. The functions that take a CVsmFileLocator refuse a cut path before they touch
 * the disk.
 */
#include "foundation/Folders.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PathNames.h"
#include "foundation/PersistentFile.h"
#include "foundation/VsmFileLocator.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using vsm::platform::UniqueFd;

constexpr int kMoveAttempts = 100;

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives "." because it lies in the current folder.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empties the folder open at fd.
bool DeleteContentsAt(UniqueFd fd) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd.get()), closedir);
    if (!dir)
        return false;
    // Released only after fdopendir succeeded: closedir will close the descriptor, and a second
    // close by fd could hit an unrelated file. When fdopendir fails, fd still owns and closes it.
    fd.release(); // the listing owns it now
    // The names are collected before anything is removed, because removing entries during readdir
    // may change what it still returns.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    const int at = dirfd(dir.get());
    for (const std::string& name : names) {
        struct stat info {};
        // Without following links, a link to a folder is not S_ISDIR, so the link itself is
        // unlinked below and its target keeps its contents.
        if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // O_NOFOLLOW makes the open fail if a link took the folder's place since fstatat. This
            // listing stays open during the recursion, so each level of depth holds a descriptor.
            UniqueFd sub(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.valid())
                DeleteContentsAt(std::move(sub));
            // Fails on a folder that is not empty, so one whose contents could not all be removed
            // stays.
            unlinkat(at, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(at, name.c_str(), 0);
        }
    }
    return true;
}

// Copies a regular file to a new file (never an existing one); errno is set
// on failure and nothing is left at the target.
bool CopyToNewFile(const std::string& from, const std::string& to) {
    UniqueFd in(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid())
        return false;
    struct stat info {};
    if (fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // O_EXCL makes an existing target fail with EEXIST, which VsmMoveFile answers with another
    // name. The source's mode bits are reduced by the process umask.
    UniqueFd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      info.st_mode & 07777));
    if (!out.valid())
        return false;
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = vsm::platform::readFull(in.get(), buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!vsm::platform::writeAll(out.get(), buffer.data(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    // Saved now because the close and unlink below may overwrite errno.
    int error = ok ? 0 : errno;
    // Some file systems report a failed write only at close, so the copy counts as complete only
    // after that; the caller deletes the source next.
    if (!out.close() && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(to.c_str());
        errno = error ? error : EIO;
    }
    return ok;
}

// Moves without replacing: true and the target on success; errno on failure.
bool MoveNoReplace(const std::string& from, const std::string& target) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace flag: a hard link cannot replace
        // anything either.
        if (link(from.c_str(), target.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
        if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) {
            // Nor hard links: the name was free a moment ago.
            return rename(from.c_str(), target.c_str()) == 0;
        }
    }
    // EXDEV, from the rename or the link, means that the paths lie on different file systems,
    // where only a copy can work.
    if (errno != EXDEV)
        return false;
    if (!CopyToNewFile(from, target))
        return false;
    // If the source cannot be removed, the new copy is deleted again, so that a failed move does
    // not leave two files.
    if (unlink(from.c_str()) != 0) {
        const int savedErrno = errno;
        unlink(target.c_str());
        errno = savedErrno;
        return false;
    }
    return true;
}

} // namespace

int32_t CreateFolder(const std::string& path) {
    if (CPersistentFile::FileExists(path))
        return 0;
    struct stat parent {};
    // If the parent cannot be read, 0777 is used; mkdir reduces either mode by the process umask.
    const mode_t mode = stat(ParentOf(path).c_str(), &parent) == 0 ? parent.st_mode & 07777 : 0777;
    if (mkdir(path.c_str(), mode) == 0)
        return 0;
    // Taken before logging, which may change errno.
    const int32_t error = errno;
    CLogScope scope(LOG_SOURCE_VQSV, "CreateFolder");
    VSM_LOG(LOG_LEVEL_ERROR, "CreateDirectory failed with " << error);
    return error;
}

int32_t CreateFolderPath(const std::string& path, int32_t start, bool createLast) {
    // For "/a/b/c" with start 0 this creates "/a" and "/a/b", and "/a/b/c" only when createLast is
    // set. The separator at 0 is skipped, since the text before it is empty.
    size_t separator = path.find('/', start < 0 ? 0 : static_cast<size_t>(start));
    while (separator != std::string::npos) {
        if (separator > 0)
            if (const int32_t error = CreateFolder(path.substr(0, separator)); error != 0)
                return error;
        separator = path.find('/', separator + 1);
    }
    if (createLast && !path.empty())
        return CreateFolder(path);
    return 0;
}

bool DeleteFolderContents(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() && DeleteContentsAt(std::move(fd));
}

int32_t DeleteFolder(const CVsmFileLocator& folder) {
    if (folder.IsCut()) {
        // The cut path names another folder, often one that holds this one.
        CLogScope scope(LOG_SOURCE_VQSV, "DeleteFolder");
        VSM_LOG(LOG_LEVEL_ERROR, "Path too long to delete: " << folder.GetPath());
        return VSM_E_FILE_NAME;
    }
    const std::string path = folder.GetPath();
    struct stat info {};
    // A folder that is already gone counts as deleted.
    if (path.empty() || lstat(path.c_str(), &info) != 0)
        return 0;
    if (!S_ISDIR(info.st_mode)) {
        unlink(path.c_str());
        return 0;
    }
    DeleteFolderContents(path);
    rmdir(path.c_str());
    return 0;
}

int32_t VsmMoveFile(const std::string& from, const std::string& to, std::string* finalPath) {
    // Stays the reported error when either path is empty and the loop is not entered.
    int error = ENOENT;
    std::string target;
    if (!from.empty() && !to.empty()) {
        for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
            // Chosen anew on each attempt, since the name found free last time may be taken by
            // now.
            target = MakeUniquePathName(to);
            // Checked before the move, so the source is still in place when the name is too long.
            if (target.size() >= CVsmFileLocator::kCapacity) {
                error = ENAMETOOLONG;
                break;
            }
            if (MoveNoReplace(from, target)) {
                if (finalPath)
                    *finalPath = target;
                return VSM_OK;
            }
            error = errno;
            if (error != EEXIST) // another process took the name meanwhile
                break;
        }
    }
    CLogScope scope(LOG_SOURCE_VQSV, "::VsmMoveFile");
    VSM_LOG(LOG_LEVEL_ERROR, "Couldn't move " << from << " to " << target << ", error " << error);
    return VSM_E_UNKNOWN;
}

int32_t VsmMoveFile(const CVsmFileLocator& from, const CVsmFileLocator& to,
                    CVsmFileLocator* finalPath) {
    if (from.IsCut() || to.IsCut()) {
        CLogScope scope(LOG_SOURCE_VQSV, "::VsmMoveFile");
        VSM_LOG(LOG_LEVEL_ERROR, "Path too long, error " << ENAMETOOLONG);
        return VSM_E_UNKNOWN;
    }
    std::string target;
    // The std::string arguments select the overload above, which does the work and logs its own
    // failure. finalPath changes only on success.
    const int32_t result = VsmMoveFile(std::string(from.GetPath()), std::string(to.GetPath()),
                                       finalPath ? &target : nullptr);
    if (result == VSM_OK && finalPath)
        finalPath->SetPath(target.c_str());
    return result;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int32_t PlatformFileHook(const std::string&) {
    return VSM_OK;
}

int32_t TruncateFile(const std::string& path) {
    CPersistentFile file(path, CPersistentFile::kCreateForWriting);
    return file.IsOpen() ? VSM_OK : VSM_E_UNKNOWN;
}
