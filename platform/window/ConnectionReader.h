#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace vsm::platform::processLink {

// The reading end of a served connection. A request and the small runs that
// come with it usually arrive together: one read takes them into a buffer,
// while a large run goes straight into its block. Only what has arrived is
// read; bytes of a later request wait in the buffer for it.
class ConnectionReader {
public:
    static constexpr size_t kBufferSize = 8192;

    explicit ConnectionReader(int fd) : m_fd(fd) {}

    // Waits for the bytes that are not buffered yet; false when the
    // connection ends first.
    bool readExact(void* target, size_t size);

    // Takes into the buffer what has arrived, without waiting: the bytes
    // taken, 0 at the connection's end, -1 when nothing has arrived or on
    // failure (errno says which).
    ssize_t takeArrived();
    // Copies the first bytes buffered without taking them; false when fewer
    // are buffered.
    bool peek(void* target, size_t size) const;
    size_t buffered() const { return m_end - m_begin; }

private:
    int m_fd;
    size_t m_begin = 0;
    size_t m_end = 0;
    uint8_t m_buffer[kBufferSize];
};

} // namespace vsm::platform::processLink
