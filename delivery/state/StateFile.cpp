/*
 * Keeps the record of one interrupted delivery on disk, with up to two mark files beside it that
 * tell how far a send's finish got. Records and the sent mark are written through
 * CStateFileWriter, where Stage fills and syncs a new file and Commit renames it into place.
 * ReadStateFile checks the file before its bytes go to the decoders, and the functions that change
 * or describe a record start from it. The paths all derive from GetStateFilePath, whose empty
 * result makes each operation here fail or do nothing.
 */
#include "delivery/state/StateFile.h"

#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr const char* kStateFileName = "aborted.vxn";
constexpr const char* kStagedPrefix = ".aborted-";
constexpr const char* kStagedSuffix = ".part";
constexpr const char* kDamagedSuffix = ".damaged";

// Reads up to limit bytes from an open regular file.
bool ReadUpTo(int fd, size_t limit, std::string& bytes) {
    // The whole limit is allocated before reading, so callers must bound it; bytes changes only on
    // success.
    std::string read(limit, '\0');
    const ssize_t got = vsm::platform::readFull(fd, read.data(), read.size());
    if (got < 0)
        return false;
    read.resize(static_cast<size_t>(got));
    bytes = std::move(read);
    return true;
}

} // namespace

std::string GetStateFilePath() {
    try {
        return vsm::platform::stateFolder() + "/" + kStateFileName;
    } catch (const std::system_error&) {
        return {};
    }
}

bool IsStateFile(const std::string& path) {
    const std::string own = GetStateFilePath();
    struct stat ownInfo {};
    struct stat info {};
    // The state file itself must not be a symbolic link, hence lstat, but the given path may be a
    // link that leads to it, hence stat. An inode number is unique only within its device, so both
    // are compared.
    if (own.empty() || ::lstat(own.c_str(), &ownInfo) != 0 || !S_ISREG(ownInfo.st_mode) ||
        ::stat(path.c_str(), &info) != 0)
        return false;
    return info.st_dev == ownInfo.st_dev && info.st_ino == ownInfo.st_ino;
}

CStateFileWriter::~CStateFileWriter() {
    if (!m_staged.empty())
        ::unlink(m_staged.c_str());
}

bool CStateFileWriter::Stage(const std::string& destination, std::string_view bytes) {
    // A writer holds one staged file at a time; staging again drops the one before.
    if (!m_staged.empty())
        ::unlink(m_staged.c_str());
    m_staged.clear();
    std::string staged;
    // The new file is made in the destination's own folder because rename cannot cross file
    // systems.
    vsm::platform::UniqueFd fd = vsm::platform::createUniqueFile(
        vsm::platform::folderOf(destination), kStagedPrefix, kStagedSuffix, staged, 0600);
    if (!fd.valid())
        return false;
    // Noted before the write, so that the destructor also removes a file that was only partly
    // written. Commit looks only at this name, not at how the write went: call it only after Stage
    // returned true, as the && chains below do.
    m_staged = staged;
    m_destination = destination;
    // The bytes must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file. An error from close counts as a failed write too.
    return vsm::platform::writeAll(fd.get(), bytes.data(), bytes.size()) &&
           vsm::platform::retryOnInterrupt([&] { return ::fsync(fd.get()); }) == 0 && fd.close();
}

bool CStateFileWriter::Commit() {
    if (m_staged.empty() || std::rename(m_staged.c_str(), m_destination.c_str()) != 0)
        return false;
    // From here the file belongs to the destination; a second Commit returns false. After a failed
    // rename the name stays set, and the destructor removes the file.
    m_staged.clear();
    // The rename itself must survive a crash, or the old record comes back.
    vsm::platform::syncFolderOf(m_destination);
    return true;
}

bool ReplaceStateFile(std::string_view bytes) {
    const std::string path = GetStateFilePath();
    CStateFileWriter writer;
    return !path.empty() && writer.Stage(path, bytes) && writer.Commit();
}

bool SaveSendState(const DeliverySendState& state) {
    return ReplaceStateFile(EncodeSendState(state));
}

bool SaveReceiveState(const DeliveryReceiveState& state) {
    return ReplaceStateFile(EncodeReceiveState(state));
}

bool ReadStateFile(std::string& bytes) {
    const std::string path = GetStateFilePath();
    if (path.empty())
        return false;
    // O_NOFOLLOW refuses a symbolic link in the state file's place. The checks below use fstat on
    // the open descriptor, so they describe the very file that is read, even if the path is
    // replaced meanwhile.
    vsm::platform::UniqueFd fd(vsm::platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || static_cast<uint64_t>(info.st_size) > kMaxStateFileBytes)
        return false;
    // One byte more than fstat saw shows a file that grew meanwhile.
    const size_t size = static_cast<size_t>(info.st_size);
    std::string read;
    // For a file seen at 200 bytes, 201 are asked for: getting 200 is accepted, getting 201 is
    // refused.
    if (!ReadUpTo(fd.get(), size + 1, read) || read.size() > size)
        return false;
    bytes = std::move(read);
    return true;
}

std::string DescribeKeptDelivery(const std::string& receivingKey) {
    std::string bytes;
    DeliverySendState send;
    DeliveryReceiveState receive;
    if (!ReadStateFile(bytes))
        return {};
    if (DecodeSendState(bytes, send))
        return "an interrupted send of \"" + send.sourcePath + "\"";
    // Only a receive is compared with the key; a kept send is described whatever key is being
    // opened.
    if (DecodeReceiveState(bytes, receive) && receive.key != receivingKey)
        return "an interrupted receive into \"" + receive.downloadLocation + "\"";
    return {};
}

namespace {

constexpr const char* kFinishAskedSuffix = ".finish-asked";
constexpr const char* kSentSuffix = ".sent";

// A mark beside the state file: a regular file of this user.
bool MarkExists(const std::string& mark) {
    struct stat info {};
    return ::lstat(mark.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

std::string DeliveryIdText(uint64_t deliveryId) {
    // Sixteen hex digits and the NUL: id 255 becomes "00000000000000ff". The fixed width lets
    // WasSendFinished compare the texts directly.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(deliveryId));
    return text;
}

} // namespace

bool DeleteStateFile() {
    const std::string path = GetStateFilePath();
    if (path.empty())
        return false;
    // The record first: a stop after it leaves no resume to mislead, while
    // a record left without its marks would be finished a second time.
    const bool gone = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // A record that was already missing counts as gone, so marks left by an earlier stop are
    // cleared too. If the record could not be removed, its marks stay with it.
    if (gone)
        ForgetFinishMarks();
    return gone;
}

bool MarkFinishAsked() {
    const std::string path = GetStateFilePath();
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return false;
    // The file's existence is the whole mark, so it stays empty, and without O_EXCL marking twice
    // succeeds.
    const vsm::platform::UniqueFd fd(vsm::platform::retryOnInterrupt([&] {
        return ::open((path + kFinishAskedSuffix).c_str(),
                      O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    return fd.valid();
}

bool WasFinishAsked() {
    const std::string path = GetStateFilePath();
    return !path.empty() && MarkExists(path + kFinishAskedSuffix);
}

bool MarkSendFinished() {
    std::string bytes;
    DeliverySendState send;
    const std::string path = GetStateFilePath();
    // The id comes from the record on disk, not from the caller; a receive's record fails to
    // decode as a send and gets no mark.
    if (path.empty() || !ReadStateFile(bytes) || !DecodeSendState(bytes, send))
        return false;
    // Replaced whole and synced: a stop right after the answer must find it.
    CStateFileWriter writer;
    return writer.Stage(path + kSentSuffix, DeliveryIdText(send.deliveryId)) && writer.Commit();
}

bool WasSendFinished(uint64_t deliveryId) {
    // Up to 64 bytes are read though a mark has 16, so that a longer file that merely begins with
    // the id does not match.
    const std::string path = GetStateFilePath();
    std::string bytes;
    // A mark another send left (stopped before it went) names another id.
    return !path.empty() && MarkExists(path + kSentSuffix) &&
           ReadFileHead(path + kSentSuffix, 64, bytes) && bytes == DeliveryIdText(deliveryId);
}

// The finish-asked mark holds no delivery id, so one left behind would speak for the next record
// as well. Saving a record does not remove marks.
void ForgetFinishMarks() {
    const std::string path = GetStateFilePath();
    if (path.empty())
        return;
    ::unlink((path + kFinishAskedSuffix).c_str());
    ::unlink((path + kSentSuffix).c_str());
}

bool RecordSummarySaved(uint64_t deliveryId) {
    std::string bytes;
    DeliverySendState send;
    if (!ReadStateFile(bytes) || !DecodeSendState(bytes, send) || send.deliveryId != deliveryId)
        return false;
    // Already recorded: success without rewriting the file.
    if (!send.summaryUnsaved)
        return true;
    // The record is written again whole from its decoded copy, and the marks beside it are
    // untouched, so a finish already asked for stays known.
    send.summaryUnsaved = false;
    return SaveSendState(send);
}

bool SetAsideStateFile() {
    const std::string path = GetStateFilePath();
    return !path.empty() && std::rename(path.c_str(), (path + kDamagedSuffix).c_str()) == 0;
}

bool ReadFileHead(const std::string& path, size_t limit, std::string& bytes) {
    // Non-blocking, so that a FIFO handed over as a ticket cannot hang the
    // program before it is refused.
    vsm::platform::UniqueFd fd(vsm::platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The limit cuts rather than refuses: with a limit of 4096, a file of 10000 bytes gives its
    // first 4096 and true.
    return ReadUpTo(fd.get(), limit, bytes);
}
