#include "persistence/FileCopy.h"

#include "foundation/Memory.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentStore.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace PropertyFiles {

CFileHandle& CFileHandle::operator=(CFileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

CFileHandle CFileHandle::OpenForWriting(const std::string& path) {
    return CFileHandle(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
}

CFileHandle CFileHandle::OpenForReading(const std::string& path) {
    return CFileHandle(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

bool CFileHandle::Close() {
    if (m_fd < 0)
        return true;
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0;
}

CCopyBuffer::CCopyBuffer()
    : m_data(static_cast<char*>(VsmAllocate(static_cast<int32_t>(kCopyChunkSize)))) {}

CCopyBuffer::~CCopyBuffer() {
    VsmDeallocate(m_data);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

int64_t ReadUpTo(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    size_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(fd, bytes + total, size - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
}

uint32_t CopyStoreToFile(CPersistentStore* store, int fd, uint32_t n, char* buffer) {
    uint32_t remaining = n;
    while (remaining > 0) {
        // Never ask the store for more than it holds: a file store delivers a
        // short chunk as nothing at all.
        const int64_t available = store->GetBytesRemaining();
        const auto chunk = static_cast<uint32_t>(
            std::min<int64_t>({remaining, kCopyChunkSize, std::max<int64_t>(available, 0)}));
        if (chunk == 0)
            break;
        const unsigned int got = store->Read(buffer, 1, chunk);
        if (got == 0 || !WriteAll(fd, buffer, got))
            break;
        remaining -= got;
    }
    return remaining;
}

uint32_t CopyFileToStore(int fd, CPersistentStore* store, uint32_t n, char* buffer) {
    uint32_t remaining = n;
    while (remaining > 0) {
        const uint32_t chunk = std::min(remaining, kCopyChunkSize);
        const int64_t got = ReadUpTo(fd, buffer, chunk);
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
