#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vsm {

// A file descriptor with one buffer shared by reads and writes and a position of
// its own (pread/pwrite), so a store can switch between reading and writing and
// ask for the size without seeking. Small reads and writes, the common case of
// the stream operators, touch the system only once per buffer.
class BufferedFile {
public:
    // Reads of at least this many bytes go straight to the file, uncopied (a
    // read takes from the buffer only the bytes it already holds).
    static constexpr size_t kBufferSize = 64 * 1024;
    // Writes of at least this many bytes that do not fall among the buffered
    // ones go straight to the file too: one call either way, and none of the
    // buffer's pages touched.
    static constexpr size_t kWriteThroughSize = kBufferSize / 4;
    // Reads fill the buffer a page at first and twice as much at each fill
    // after, up to the whole buffer: a file opened to read its header touches
    // one page of the buffer, not all of them.
    static constexpr size_t kFirstFillSize = 4096;

    enum class Access { ReadOnly, WriteOnly, ReadWrite };

    BufferedFile(vsm::platform::UniqueFd fd, Access access);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Opens a file with open(2) flags; null (errno set) when that fails.
    static std::unique_ptr<BufferedFile> open(const std::string& path, int flags, Access access);

    bool canRead() const { return m_access != Access::WriteOnly; }
    bool canWrite() const { return m_access != Access::ReadOnly; }

    // Bytes read (fewer at the end of the file); 0 on error.
    size_t read(void* buffer, size_t n);
    // False when the bytes could not all be written.
    bool write(const void* buffer, size_t n);
    // Any non-negative position; the next read or write starts there.
    bool seek(int64_t position);
    int64_t position() const { return m_position; }
    // Length of the file, counting bytes still in the buffer; -1 on error. The
    // length on disk is asked once and then followed through our own writes;
    // refreshSize asks again (another process may have written).
    int64_t size() const;
    int64_t refreshSize() const;
    // Writes the buffer out; false on error.
    bool flush();

private:
    bool fill(int64_t at);
    bool writeThrough(const void* buffer, size_t n, int64_t at);

    vsm::platform::UniqueFd m_fd;
    Access m_access;
    int64_t m_position = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
    int64_t m_bufferStart = 0; // file offset of m_buffer[0]
    size_t m_bufferLength = 0; // valid bytes in the buffer
    bool m_dirty = false;      // the buffer holds bytes not yet written
    size_t m_dirtyFrom = 0;    // where in the buffer they start and end
    size_t m_dirtyTo = 0;
    bool m_filled = false; // the buffer was read from the file
    size_t m_fillSize = kFirstFillSize;
    mutable int64_t m_knownSize = -1;
};

} // namespace vsm
