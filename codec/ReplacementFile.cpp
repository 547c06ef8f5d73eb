#include "codec/ReplacementFile.h"

#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::codec {

namespace {

// Hidden, so that a half-written output does not show in the user's folder.
constexpr const char* kTemporaryPrefix = ".vsm-";
constexpr const char* kTemporarySuffix = ".part";
// What open(2) gives a new file before the umask.
constexpr int kNewFileMode = 0666;

// What the output keeps of a regular file it replaces.
struct KeptAttributes {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

// Whether the task may put its output at `path`; `kept` receives the
// permission bits, owner and group of a regular file already there, which the
// output replaces as if it had been rewritten in place: a file the user may
// not write is not replaced, a private one stays private, and a shared one
// stays its owner's and its group's.
bool MayBeReplaced(const std::string& path, std::optional<KeptAttributes>& kept) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (S_ISLNK(info.st_mode))
        return true;
    kept = KeptAttributes{info.st_mode & 0777, info.st_uid, info.st_gid};
    return S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

// Gives the temporary the replaced file's owner and group, as far as the
// user may: only root gives a file away, a member keeps the group. What cannot
// be kept stays the writer's, as before; the bits go last, since a change of
// owner may clear some.
bool TakeOver(int fd, const KeptAttributes& kept) {
    if (::fchown(fd, kept.owner, kept.group) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), kept.group);
    return ::fchmod(fd, kept.mode) == 0;
}

} // namespace

ReplacementFile::~ReplacementFile() {
    m_store.reset();
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

int32_t ReplacementFile::Open(const std::string& destination) {
    std::optional<KeptAttributes> kept;
    if (destination.empty() || destination.back() == '/' || !MayBeReplaced(destination, kept))
        return VSM_E_PLUGIN_OPEN_OUTPUT;
    std::string temporary;
    platform::UniqueFd fd =
        platform::createUniqueFile(platform::folderOf(destination), kTemporaryPrefix,
                                   kTemporarySuffix, temporary, kNewFileMode);
    if (!fd.valid())
        return VSM_E_PLUGIN_OPEN_OUTPUT;
    // So that a clean-up of the folder takes it once its writer is gone.
    platform::markTemporary(fd.get());
    m_temporary = temporary;
    m_destination = destination;
    // A new file's bits come from the umask; a replaced file's are its own.
    if (kept && !TakeOver(fd.get(), *kept))
        return VSM_E_PLUGIN_OPEN_OUTPUT;
    m_syncFd.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!m_syncFd.valid())
        return VSM_E_PLUGIN_OPEN_OUTPUT;
    auto file = std::make_unique<BufferedFile>(std::move(fd), BufferedFile::Access::ReadWrite);
    m_store = std::make_unique<CPersistentFile>(temporary, std::move(file));
    return VSM_OK;
}

int32_t ReplacementFile::Commit() {
    if (!m_store || m_temporary.empty())
        return VSM_E_PLUGIN_WRITE_OUTPUT;
    const bool written = m_store->Flush() && !m_store->IsFailed();
    m_store.reset();
    if (!written || ::fsync(m_syncFd.get()) != 0)
        return VSM_E_PLUGIN_WRITE_OUTPUT;
    if (std::rename(m_temporary.c_str(), m_destination.c_str()) != 0)
        return VSM_E_PLUGIN_WRITE_OUTPUT;
    m_temporary.clear();
    // The rename must survive a crash too, or the old file comes back.
    platform::syncFolderOf(m_destination);
    return VSM_OK;
}

} // namespace vsm::codec
