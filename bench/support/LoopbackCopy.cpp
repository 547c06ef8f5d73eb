/*
 * Copies a file through a TCP connection on the loopback interface, with a second thread
 * receiving, and returns the bytes that arrived. The listener is ready before either side starts.
 * Closing the sender ends the receiver's loop, and the join makes its count readable without a
 * lock.
 */
#include "bench/support/LoopbackCopy.h"

#include "platform/net/TcpListener.h"

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

constexpr size_t kReadBytes = 65536;
constexpr int kTimeoutMs = 5000;

} // namespace

int64_t CopyOverLoopback(const std::string& source, const std::string& target, size_t piece) {
    vsm::platform::TcpListener listener;
    listener.listenOnLoopback(0, 1);
    int64_t arrived = 0;
    std::thread receiver([&] {
        vsm::platform::TcpSocket socket = listener.accept(kTimeoutMs);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        std::string buffer(kReadBytes, '\0');
        for (;;) {
            const ssize_t got = socket.receive(buffer.data(), buffer.size(), kTimeoutMs);
            if (got <= 0)
                break;
            out.write(buffer.data(), got);
            arrived += got;
        }
    });
    vsm::platform::TcpSocket sender;
    sender.connect("127.0.0.1", listener.port(), kTimeoutMs);
    std::ifstream in(source, std::ios::binary);
    std::string buffer(kReadBytes, '\0');
    // A short last read fails yet still holds data: 70,000 bytes come as 65,536 and 4,464.
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        const size_t count = static_cast<size_t>(in.gcount());
        // The piece must be above zero, or the offset would never advance.
        for (size_t at = 0; at < count; at += piece)
            sender.sendAll(buffer.data() + at, std::min(piece, count - at), kTimeoutMs);
    }
    sender.close();
    receiver.join();
    return arrived;
}
