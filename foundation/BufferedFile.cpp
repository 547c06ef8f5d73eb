#include "foundation/BufferedFile.h"

#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm {

BufferedFile::BufferedFile(platform::UniqueFd fd, Access access)
    : m_fd(std::move(fd)), m_access(access), m_buffer(new unsigned char[kBufferSize]) {}

BufferedFile::~BufferedFile() {
    flush();
}

std::unique_ptr<BufferedFile> BufferedFile::open(const std::string& path, int flags,
                                                 Access access) {
    platform::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0666));
    if (!fd.valid())
        return nullptr;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    return std::make_unique<BufferedFile>(std::move(fd), access);
}

bool BufferedFile::writeThrough(const void* buffer, size_t n, int64_t at) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (n > 0) {
        const ssize_t done =
            platform::retryOnInterrupt([&] { return ::pwrite(m_fd.get(), bytes, n, at); });
        if (done < 0)
            return false;
        bytes += done;
        n -= static_cast<size_t>(done);
        at += done;
    }
    if (m_knownSize >= 0)
        m_knownSize = std::max(m_knownSize, at);
    return true;
}

bool BufferedFile::flush() {
    if (!m_dirty)
        return true;
    m_dirty = false;
    const bool ok = writeThrough(m_buffer.get() + m_dirtyFrom, m_dirtyTo - m_dirtyFrom,
                                 m_bufferStart + int64_t(m_dirtyFrom));
    // Bytes read from the file stay for the reads after them (a mark written
    // into a catalogue being read through); bytes only written go.
    if (!ok || !m_filled)
        m_bufferLength = 0;
    return ok;
}

bool BufferedFile::fill(int64_t at) {
    if (!flush())
        return false;
    m_bufferStart = at;
    m_bufferLength = 0;
    m_filled = false;
    const ssize_t got = platform::retryOnInterrupt(
        [&] { return ::pread(m_fd.get(), m_buffer.get(), m_fillSize, at); });
    if (got < 0)
        return false;
    m_fillSize = std::min(kBufferSize, m_fillSize * 2);
    m_bufferLength = static_cast<size_t>(got);
    m_filled = true;
    return true;
}

size_t BufferedFile::read(void* buffer, size_t n) {
    if (!canRead())
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    size_t total = 0;
    while (total < n) {
        const int64_t offset = m_position - m_bufferStart;
        // The buffer's bytes are the file's, pending writes included.
        if (offset >= 0 && offset < static_cast<int64_t>(m_bufferLength)) {
            const size_t take = std::min(n - total, m_bufferLength - static_cast<size_t>(offset));
            std::memcpy(out + total, m_buffer.get() + offset, take);
            total += take;
            m_position += static_cast<int64_t>(take);
            continue;
        }
        // Large reads bypass the buffer, also for what is left of them after
        // the buffered bytes: filling the buffer for that rest would copy the
        // bytes twice and leave every later read of the run straddling it.
        if (n >= kBufferSize) {
            if (!flush())
                return total;
            const ssize_t got = platform::retryOnInterrupt(
                [&] { return ::pread(m_fd.get(), out + total, n - total, m_position); });
            if (got <= 0)
                return total;
            total += static_cast<size_t>(got);
            m_position += got;
            continue;
        }
        if (!fill(m_position) || m_bufferLength == 0)
            return total;
    }
    return total;
}

bool BufferedFile::write(const void* buffer, size_t n) {
    if (!canWrite())
        return false;
    if (n == 0)
        return true;
    // Appending to the buffer's bytes is the fast path, and so is writing over
    // them: a record's length filled in once its end is known, a mark written
    // into bytes just read. Only the bytes written go out at the flush.
    int64_t offset = m_position - m_bufferStart;
    const bool inBuffer = (m_dirty || m_filled) && offset >= 0 &&
                          offset <= int64_t(m_bufferLength) &&
                          static_cast<size_t>(offset) + n <= kBufferSize;
    if (!inBuffer) {
        if (!flush())
            return false;
        m_bufferStart = m_position;
        m_bufferLength = 0;
        m_filled = false;
        offset = 0;
        if (n >= kWriteThroughSize) {
            if (!writeThrough(buffer, n, m_position))
                return false;
            m_position += static_cast<int64_t>(n);
            m_bufferStart = m_position;
            return true;
        }
    }
    const size_t from = static_cast<size_t>(offset);
    std::memcpy(m_buffer.get() + from, buffer, n);
    m_bufferLength = std::max(m_bufferLength, from + n);
    m_dirtyFrom = m_dirty ? std::min(m_dirtyFrom, from) : from;
    m_dirtyTo = m_dirty ? std::max(m_dirtyTo, from + n) : from + n;
    m_dirty = true;
    m_position += static_cast<int64_t>(n);
    return true;
}

bool BufferedFile::seek(int64_t position) {
    if (position < 0)
        return false;
    m_position = position;
    return true;
}

int64_t BufferedFile::size() const {
    if (m_knownSize < 0) {
        struct stat info {};
        if (fstat(m_fd.get(), &info) != 0)
            return -1;
        m_knownSize = info.st_size;
    }
    return m_dirty ? std::max(m_knownSize, m_bufferStart + int64_t(m_bufferLength)) : m_knownSize;
}

int64_t BufferedFile::refreshSize() const {
    m_knownSize = -1;
    return size();
}

} // namespace vsm
