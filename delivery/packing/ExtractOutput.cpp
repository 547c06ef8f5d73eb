/*
 * Builds a restored file under a part name in an already opened folder, then renames it to a free
 * final name. Create has to succeed before the store is used. The content then arrives either
 * through writes to Store or as a finished file given to TakeOver, and Commit ends the sequence.
 * Two flags, one for written whole and one for named, tell the destructor whether the part file
 * may be removed.
 */
#include "delivery/packing/ExtractOutput.h"

#include "codec/SourceFile.h"
#include "delivery/packing/ExtractTarget.h"
#include "foundation/BufferedFile.h"
#include "foundation/PersistentFile.h"
#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::delivery {

ExtractOutput::ExtractOutput() = default;

ExtractOutput::~ExtractOutput() {
    m_store.reset();
    if (!m_committed && !m_whole && m_folder.valid() && !m_name.empty())
        ::unlinkat(m_folder.get(), m_name.c_str(), 0);
}

bool ExtractOutput::Create(platform::UniqueFd folder, const std::string& folderPath,
                           const std::string& name, const std::string& partName,
                           unsigned* nextNumber) {
    m_nextNumber = nextNumber;
    m_folder = std::move(folder);
    m_folderPath = folderPath;
    m_finalName = name;
    auto create = [&] {
        return platform::UniqueFd(platform::retryOnInterrupt([&] {
            return ::openat(m_folder.get(), partName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }));
    };
    // O_EXCL makes the open fail on an existing entry, so a leftover is never reopened with its
    // old content.
    platform::UniqueFd fd = create();
    if (!fd.valid() && errno == EEXIST) {
        // What an interrupted attempt left under the part name is no file
        // of the delivery's yet.
        if (::unlinkat(m_folder.get(), partName.c_str(), 0) != 0 && errno != ENOENT)
            return false;
        fd = create();
    }
    if (!fd.valid())
        return false;
    // Set only once the file exists: after a failed Create the destructor finds no name and
    // unlinks nothing. GetPath below reads it too.
    m_name = partName;
    m_store = std::make_unique<CPersistentFile>(
        GetPath(), std::make_unique<BufferedFile>(std::move(fd), BufferedFile::Access::ReadWrite));
    return true;
}

CPersistentStore& ExtractOutput::Store() {
    return *m_store;
}

int ExtractOutput::WriteError() const {
    return m_store ? m_store->GetWriteError() : 0;
}

bool ExtractOutput::TakeOver(const std::string& dataPath) {
    // The data file was downloaded private; the restored file gets the mode
    // the part file was created with, as every other restored file has.
    struct stat created {};
    // Read before the rename, which replaces the part file and its mode with those of the data
    // file.
    if (::fstatat(m_folder.get(), m_name.c_str(), &created, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (::renameat(AT_FDCWD, dataPath.c_str(), m_folder.get(), m_name.c_str()) == 0)
        return ::fchmodat(m_folder.get(), m_name.c_str(), created.st_mode & 07777, 0) == 0;
    // Only a move between file systems falls through to copying; any other error ends here.
    if (errno != EXDEV)
        return false;
    const std::unique_ptr<CPersistentFile> source = codec::OpenRegularFile(dataPath);
    if (!source)
        return false;
    struct stat info {};
    if (::stat(dataPath.c_str(), &info) != 0)
        return false;
    const int64_t size = info.st_size; // the store's own size stops at 2 GiB
    // The limit is tested before the cast: 4294967296 bytes would become 0 as a 32-bit unsigned
    // int, and an empty copy would pass for a full one.
    if (size > int64_t{std::numeric_limits<unsigned int>::max()} ||
        m_store->Write(source.get(), static_cast<unsigned int>(size)) !=
            static_cast<unsigned int>(size))
        return false;
    ::unlink(dataPath.c_str());
    return true;
}

bool ExtractOutput::Commit(const std::function<bool(const std::string&)>& beforeNaming) {
    if (!m_store->Flush() || m_store->IsFailed())
        return false;
    m_store->Close();
    // From here the destructor keeps the part file, so a failed naming does not lose the written
    // data.
    m_whole = true;
    std::string chosen;
    if (!MoveToUniqueName(m_folder.get(), m_name, m_finalName, &chosen, m_nextNumber, beforeNaming))
        return false;
    m_name = chosen;
    m_committed = true;
    return true;
}

} // namespace vsm::delivery
