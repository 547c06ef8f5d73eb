/*
 * Keeps a byte store on a buffered file whose opening can wait until first use. Transfers, seeks
 * and size queries call Open, which does nothing once there is a stream or the store was closed
 * for good. A failure flag then stops further transfers, while the first write error is kept
 * separately. Temporary files carry their maker's process number in the name, by which a later
 * cleanup recognizes those left by ended processes.
 */
#include "foundation/PersistentFile.h"

#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using vsm::BufferedFile;

constexpr unsigned int kCopyChunk = 32768;
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// Creates a temporary file exclusively; no descriptor and an empty path on
// failure.
// A temporary file's name begins with the number of the process that made
// it, so that a later start can tell the files of processes that ended.
std::string TempFilePrefix() {
    // The dash ends the number for TempFileMaker, so both must change together.
    return std::to_string(::getpid()) + "-";
}

// The maker's process number at the start of a temporary file's name; 0 when
// the name has none.
pid_t TempFileMaker(const std::string& name) {
    const size_t dash = name.find('-');
    // At most nine digits are taken, so the number cannot overflow a 32-bit pid_t. "1234-x.vsm"
    // gives 1234; "12a-x.vsm" gives 0.
    if (dash == 0 || dash == std::string::npos || dash > 9)
        return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

bool ProcessHasEnded(pid_t pid) {
    // Signal 0 only tests for the process. Other errors, such as EPERM for another user's process,
    // mean it exists, so only ESRCH counts as ended.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

vsm::platform::UniqueFd CreateTempFile(const std::string& extension, std::string& path) {
    path.clear();
    // A "/" in the extension would make the name point into another folder.
    if (extension.find('/') != std::string::npos)
        return {};
    // Callers, among them a constructor, test the descriptor or the path, so an exception is
    // turned into that answer here.
    try {
        return vsm::platform::createUniqueFile(vsm::platform::privateTempFolder(), TempFilePrefix(),
                                               extension, path, 0600);
    } catch (const std::exception&) {
        path.clear();
        return {};
    }
}

} // namespace

CPersistentFile::CPersistentFile() {
    vsm::platform::UniqueFd fd = CreateTempFile(".vsm", m_name);
    // On failure the name stays empty, which also keeps the lazy Open from trying.
    if (fd.valid()) {
        m_stream = std::make_unique<BufferedFile>(std::move(fd), BufferedFile::Access::WriteOnly);
        m_open = true;
    }
}

CPersistentFile::CPersistentFile(const std::string& name, bool create) : m_name(name) {
    if (create)
        OpenNew(O_WRONLY | O_CREAT | O_TRUNC, true);
}

CPersistentFile::CPersistentFile(const std::string& name, int32_t mode) : m_name(name) {
    switch (mode) {
    case kOpenForReading:
        if (!OpenNew(O_RDONLY, false)) {
            CLogScope scope(LOG_SOURCE_VQSV, "CPersistentFile::CPersistentFile");
            VSM_LOG(LOG_LEVEL_ERROR, "Couldn't open file...");
        } else {
            // OpenNew leaves this flag alone, so it is set here; without it Write would go on to
            // the stream.
            m_readOnly = true;
        }
        break;
    case kCreateForWriting:
        OpenNew(O_WRONLY | O_CREAT | O_TRUNC, true);
        break;
    // Any other number lands here too.
    default: // kOpenForReadingAndWriting
        Open();
        break;
    }
}

CPersistentFile::CPersistentFile(const std::string& name, std::unique_ptr<BufferedFile> file)
    : m_name(name), m_stream(std::move(file)) {
    m_open = m_stream != nullptr;
    m_readOnly = m_open && !m_stream->canWrite();
    // Without a file there is nothing to open lazily by name either.
    m_closedForGood = !m_open;
}

// The name is copied, so the old store can still report it; marking that store closed for good
// keeps it from reopening the same file by name.
CPersistentFile::CPersistentFile(CPersistentFile&& other) noexcept
    : CPersistentStore(other), m_name(other.m_name), m_stream(std::move(other.m_stream)),
      m_open(other.m_open), m_readOnly(other.m_readOnly), m_closedForGood(other.m_closedForGood),
      m_failed(other.m_failed), m_writeError(other.m_writeError) {
    other.m_open = false;
    other.m_closedForGood = true;
}

CPersistentFile& CPersistentFile::operator=(CPersistentFile&& other) noexcept {
    if (this != &other) {
        m_name = other.m_name;
        m_stream = std::move(other.m_stream);
        m_open = other.m_open;
        m_readOnly = other.m_readOnly;
        m_closedForGood = other.m_closedForGood;
        m_failed = other.m_failed;
        m_writeError = other.m_writeError;
        other.m_open = false;
        other.m_closedForGood = true;
    }
    return *this;
}

// Defined here because the header only declares BufferedFile, and destroying the unique_ptr needs
// the complete type.
CPersistentFile::~CPersistentFile() = default;

// Replaces the stream at once, without the checks of the lazy Open, and clears an earlier failure.
bool CPersistentFile::OpenNew(int flags, bool writeOnly) {
    m_stream = BufferedFile::open(m_name, flags,
                                  writeOnly ? BufferedFile::Access::WriteOnly
                                            : BufferedFile::Access::ReadOnly);
    m_open = m_stream != nullptr;
    m_failed = false;
    return m_open;
}

void CPersistentFile::Open() {
    // Makes repeated calls cheap, so every access can start with one. After an open that failed
    // the stream is still null, and the next access tries again.
    if (m_stream || m_closedForGood || m_name.empty())
        return;
    m_failed = false;
    m_stream = BufferedFile::open(m_name, O_RDWR, BufferedFile::Access::ReadWrite);
    m_readOnly = false;
    if (!m_stream) {
        // Read-only is the fallback for files this user may read but not write.
        m_stream = BufferedFile::open(m_name, O_RDONLY, BufferedFile::Access::ReadOnly);
        m_readOnly = m_stream != nullptr;
    }
    m_open = m_stream != nullptr;
}

bool CPersistentFile::OpenReadWrite(bool createMissing) {
    // A stream already there is kept as it is, even one for reading only.
    if (m_stream)
        return m_open;
    m_stream = BufferedFile::open(m_name, O_RDWR | (createMissing ? O_CREAT : 0),
                                  BufferedFile::Access::ReadWrite);
    m_open = m_stream != nullptr;
    m_readOnly = false;
    m_failed = false;
    // The file may still be open to reading, which the lazy Open tries next.
    if (!m_open)
        Open();
    return m_open;
}

void CPersistentFile::FailWrite() {
    // Only the first error is kept, since later ones are often its consequences. errno must still
    // be that of the refused call, so nothing may run between the two; EIO stands in when it is 0.
    if (m_writeError == 0)
        m_writeError = errno != 0 ? errno : EIO;
    m_failed = true;
}

void CPersistentFile::DropStream() {
    // Flushed explicitly so that an error in the last buffered bytes is recorded before the stream
    // goes. The failure flag outlives the stream until ClearFailure or a new open.
    if (m_stream && !m_stream->flush())
        FailWrite();
    m_stream.reset();
    m_open = false;
    m_readOnly = false;
}

void CPersistentFile::Close() {
    DropStream();
    m_closedForGood = true;
}

bool CPersistentFile::Flush() {
    if (!m_stream)
        return false;
    if (!m_stream->flush())
        FailWrite();
    // False also when an earlier operation failed, even if this flush went through.
    return !m_failed;
}

unsigned int CPersistentFile::Write(const void* buffer, unsigned int size, unsigned int count) {
    Open();
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32. The result counts bytes, not
    // items, and a refusal on the next line does not mark the store failed.
    const uint64_t n = static_cast<uint64_t>(size) * count;
    if (!m_open || m_readOnly || m_failed || n > std::numeric_limits<unsigned int>::max())
        return 0;
    if (!m_stream->write(buffer, static_cast<size_t>(n))) {
        FailWrite();
        return 0;
    }
    return static_cast<unsigned int>(n);
}

unsigned int CPersistentFile::Write(CPersistentStore* source, unsigned int n) {
    Open();
    if (!m_open || m_readOnly || m_failed || !source || source == this)
        return 0;
    // A memory store is copied straight from its buffer, without chunks and regardless of its
    // position.
    if (auto* memory = dynamic_cast<CPersistentMemoryBuffer*>(source)) {
        // With n = 100 and 40 bytes in use, 40 are taken; a negative size counts as 0.
        const unsigned int take = std::min<unsigned int>(n, std::max(memory->GetSize(), 0));
        if (take == 0 || !memory->GetBuffer())
            return 0;
        if (!m_stream->write(memory->GetBuffer(), take)) {
            FailWrite();
            return 0;
        }
        // The source counts the bytes as consumed, up to the end of its data.
        const int64_t moved = int64_t(std::max(memory->GetPosition(), 0)) + take;
        // Summed in 64 bits and capped at the size: from position 30, taking 40 of 40 bytes ends
        // at 40, not 70.
        memory->SetPosition(static_cast<int32_t>(std::min<int64_t>(moved, memory->GetSize())));
        return take;
    }
    // Never more than the source holds: a short chunk would fail the source.
    const int64_t available = source->GetBytesRemaining();
    // A negative count of remaining bytes becomes 0, so the conversion to unsigned cannot turn it
    // into a huge one.
    n = static_cast<unsigned int>(std::min<int64_t>(n, std::max<int64_t>(available, 0)));
    if (n == 0)
        return 0;
    void* chunk = VsmAllocate(kCopyChunk);
    if (!chunk)
        return 0;
    CVsmAllocHolder holder(chunk);
    unsigned int done = 0;
    // For n = 70000 the chunks are 32768, 32768 and 4464 bytes.
    while (done < n) {
        const unsigned int want = std::min(kCopyChunk, n - done);
        const unsigned int got = source->Read(chunk, 1, want);
        if (got == 0)
            break;
        // A chunk that fails here is not in the returned count, though the source has already
        // moved past it.
        if (!m_stream->write(chunk, got)) {
            FailWrite();
            break;
        }
        done += got;
        if (got < want)
            break;
    }
    return done;
}

unsigned int CPersistentFile::Read(void* buffer, unsigned int size, unsigned int count) {
    Open();
    const uint64_t n = static_cast<uint64_t>(size) * count;
    // Asking for nothing returns here and so does not fail the store.
    if (!m_open || m_failed || n == 0)
        return 0;
    // All or nothing: asking for 16 bytes with 10 left returns 0 and fails the store, so callers
    // that want the rest ask GetBytesRemaining first.
    if (n > std::numeric_limits<unsigned int>::max() || m_stream->read(buffer, n) != n) {
        m_failed = true;
        return 0;
    }
    return static_cast<unsigned int>(n);
}

void CPersistentFile::ResetPosition() {
    Open();
    if (m_open && !m_failed)
        m_stream->seek(0);
}

int64_t CPersistentFile::GetSize64() const {
    // Even a size query may be the first access, so this const method can open the file and change
    // the store's state.
    const_cast<CPersistentFile*>(this)->Open();
    if (!m_open)
        return 0;
    // Asks for the size anew, while GetBytesRemaining uses the size already known.
    return m_failed ? -1 : m_stream->refreshSize();
}

int64_t CPersistentFile::GetPosition64() const {
    // Does not open the file: a store not yet opened is at position 0.
    if (!m_stream || !m_open)
        return 0;
    return m_failed ? -1 : m_stream->position();
}

int32_t CPersistentFile::GetSize() const {
    const int64_t size = GetSize64();
    // Above 2147483647 the answer is -1, the same as for a failed store; GetSize64 tells the two
    // apart.
    return size > kMaxInt32 ? -1 : static_cast<int32_t>(size);
}

int32_t CPersistentFile::GetPosition() const {
    const int64_t position = GetPosition64();
    return position > kMaxInt32 ? -1 : static_cast<int32_t>(position);
}

int64_t CPersistentFile::GetBytesRemaining() const {
    if (!m_stream || !m_open || m_failed)
        return 0;
    const int64_t size = m_stream->size();
    // Never negative, even when the size is unknown (below 0) or the position lies past it.
    return std::max<int64_t>(size - m_stream->position(), 0);
}

bool CPersistentFile::SeekTo(int64_t position) {
    Open();
    if (!m_open || m_failed || position < 0)
        return false;
    // The size known follows our own writes, so a move within it asks the
    // system nothing; only a move past it asks again, since another writer
    // may have made the file longer meanwhile.
    int64_t size = m_stream->size();
    // With a known size of 100, a move to 150 asks again: if the file now has 200 bytes it goes to
    // 150, if still 100 it goes to 100.
    if (size >= 0 && position > size)
        size = m_stream->refreshSize();
    if (size < 0)
        return false;
    return m_stream->seek(std::min(position, size));
}

int32_t CPersistentFile::SetPosition(int32_t position) {
    // A position cut back to the end still counts as success.
    return SeekTo(position) ? 0 : VSM_E_UNKNOWN;
}

std::string CPersistentFile::GetFilenameNoPath() const {
    const size_t slash = m_name.find_last_of("/\\");
    return slash == std::string::npos ? m_name : m_name.substr(slash + 1);
}

uint32_t CPersistentFile::GetFileSize(const std::string& name) {
    struct stat info {};
    // Only regular files the user can read are measured. The 0 for others is also the size of an
    // empty file, so it does not prove a failure.
    if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(name.c_str(), R_OK) != 0)
        return 0;
    if (static_cast<uint64_t>(info.st_size) > std::numeric_limits<uint32_t>::max()) {
        CLogScope scope(LOG_SOURCE_UTIL, "CPersistentFile::GetFileSize");
        VSM_LOG(LOG_LEVEL_ERROR, "File too large for a 32-bit size: " << name);
        return 0;
    }
    return static_cast<uint32_t>(info.st_size);
}

bool CPersistentFile::FileExists(const std::string& path) {
    struct stat info {};
    // lstat looks at the name itself, so a link with a missing target exists too.
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

std::string CPersistentFile::CreateUniqueTempFile(const std::string& extension) {
    std::string path;
    // Only the path is kept; the file stays on disk, and deleting it is up to the caller.
    return CreateTempFile(extension, path).valid() ? path : std::string();
}

int32_t CPersistentFile::RemoveTempFilesOfEndedProcesses(const std::vector<std::string>& kept) {
    CLogScope scope(LOG_SOURCE_UTIL, "CPersistentFile::RemoveTempFilesOfEndedProcesses");
    std::string folder;
    try {
        folder = vsm::platform::privateTempFolder();
    } catch (const std::exception&) {
        return 0;
    }
    // Known by the file itself, whatever the path that names it.
    std::set<std::pair<dev_t, ino_t>> keptFiles;
    for (const std::string& path : kept) {
        struct stat info {};
        // stat follows links, so a kept link protects the file it leads to. A path that cannot be
        // examined protects nothing.
        if (::stat(path.c_str(), &info) == 0)
            keptFiles.emplace(info.st_dev, info.st_ino);
    }
    int32_t removed = 0;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const pid_t maker = TempFileMaker(name);
        struct stat info {};
        // The order matters: lstat must fill info before the tests that read it. Links fail the
        // regular-file test, and files of other users or without a maker's number are left alone.
        // A number since reused by a running process keeps its file until a later call.
        if (maker <= 0 || maker == ::getpid() || ::lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
            keptFiles.count({info.st_dev, info.st_ino}) || !ProcessHasEnded(maker))
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    if (removed > 0)
        VSM_LOG(LOG_LEVEL_INFO,
                "Removed " << removed << " temporary files of processes that ended");
    return removed;
}

bool CPersistentFile::FileExists(const CVsmFileLocator& path) {
    return FileExists(std::string(path.GetPath()));
}

CVsmFileLocator CPersistentFile::GetUniqueTempFileLocator(const std::string& extension) {
    const std::string path = CreateUniqueTempFile(extension);
    // The file has already been created here, so refusing its name also means deleting it.
    if (path.size() >= CVsmFileLocator::kCapacity) {
        // A locator would cut the name and point elsewhere.
        unlink(path.c_str());
        return CVsmFileLocator();
    }
    return CVsmFileLocator(path.c_str());
}
