/*
 * Opens, creates and deletes backing files and moves payloads between a store and a descriptor in
 * chunks. Both copy loops count down the bytes still owed and return that count, so 0 means
 * complete and anything else tells the caller how much is missing.
 */
#include "persistence/FileCopy.h"

#include "foundation/Memory.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentStore.h"
#include "platform/Files.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace PropertyFiles {

// Without O_CREAT a missing file fails to open; O_TRUNC drops what an existing one held.
vsm::platform::UniqueFd OpenForWriting(const std::string& path) {
    return vsm::platform::UniqueFd(
        ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
}

vsm::platform::UniqueFd OpenForReading(const std::string& path) {
    return vsm::platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

CCopyBuffer::CCopyBuffer()
    : m_data(static_cast<char*>(VsmAllocate(static_cast<int32_t>(kCopyChunkSize)))) {}

CCopyBuffer::~CCopyBuffer() {
    VsmDeallocate(m_data);
}

uint32_t CopyStoreToFile(CPersistentStore* store, int fd, uint32_t n, char* buffer) {
    uint32_t remaining = n;
    while (remaining > 0) {
        // Never ask the store for more than it holds: a file store delivers a
        // short chunk as nothing at all.
        const int64_t available = store->GetBytesRemaining();
        // A negative count from the store is raised to 0, which ends the loop instead of turning
        // into a huge unsigned chunk. With enough data, 70000 bytes move as 32768, 32768 and 4464.
        const auto chunk = static_cast<uint32_t>(
            std::min<int64_t>({remaining, kCopyChunkSize, std::max<int64_t>(available, 0)}));
        if (chunk == 0)
            break;
        const unsigned int got = store->Read(buffer, 1, chunk);
        if (got == 0 || !vsm::platform::writeAll(fd, buffer, got))
            break;
        // Reached only after the whole chunk was written, so a chunk that failed midway counts as
        // uncopied.
        remaining -= got;
    }
    return remaining;
}

uint32_t CopyFileToStore(int fd, CPersistentStore* store, uint32_t n, char* buffer) {
    uint32_t remaining = n;
    while (remaining > 0) {
        const uint32_t chunk = std::min(remaining, kCopyChunkSize);
        const ssize_t got = vsm::platform::readFull(fd, buffer, chunk);
        // Zero is the end of the file, a negative result a read error.
        if (got <= 0)
            break;
        const auto count = static_cast<unsigned int>(got);
        if (store->Write(buffer, 1, count) != count)
            break;
        remaining -= count;
    }
    return remaining;
}

std::string NewTempFile() {
    return CPersistentFile::CreateUniqueTempFile(".vsm");
}

void RemoveFile(const std::string& path) {
    if (!path.empty())
        ::unlink(path.c_str());
}

} // namespace PropertyFiles
