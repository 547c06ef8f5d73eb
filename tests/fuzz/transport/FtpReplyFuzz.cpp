// Reply lines of the media-server client arriving in arbitrary pieces: the
// line reader must never overrun the caller's buffer or its own, and the
// passive-mode parser must take or refuse any line whole.
#include "platform/ftp/FtpLineBuffer.h"
#include "platform/ftp/FtpReply.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the piece size of each receive and the
    // caller's buffer size.
    const size_t piece = 1 + data[0] % 64;
    const size_t room = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    vsm::platform::FtpLineBuffer lines;
    size_t offset = 0;
    const vsm::platform::FtpLineBuffer::Receiver receive = [&](uint8_t* into,
                                                               size_t capacity) -> ssize_t {
        const size_t count = std::min({piece, capacity, size - offset});
        std::memcpy(into, data + offset, count);
        offset += count;
        return static_cast<ssize_t>(count);
    };
    std::string out(room, '\0');
    size_t length = 0;
    while (lines.ReadLine(out.data(), out.size(), receive, length) ==
           vsm::platform::FtpLineBuffer::Result::Line) {
        const std::string line(out.c_str());
        if (line.size() > room - 1 || line.size() + 2 > length)
            __builtin_trap();
        vsm::platform::ftp::PasvAddress address;
        if (vsm::platform::ftp::ParsePasvReply(line, address) && address.port == 0)
            __builtin_trap();
        vsm::platform::ftp::LeadingNumber(line);
    }
    vsm::platform::ftp::PasvAddress address;
    vsm::platform::ftp::ParsePasvReply(std::string(reinterpret_cast<const char*>(data), size),
                                       address);
    return 0;
}
