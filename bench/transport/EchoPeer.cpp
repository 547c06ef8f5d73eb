/*
 * Answers framed messages on loopback: stream frames go back unchanged, control frames get a fixed
 * reply and pings an empty ping. One thread accepts and starts a further thread for each
 * connection, which serves it until the connection ends, fails or the stop is set. The accepting
 * and receiving calls both watch the descriptor of m_stop, which is how the destructor ends them.
 */
#include "bench/transport/EchoPeer.h"

#include "foundation/BigEndian.h"
#include "transport/MessageTypes.h"

#include <cstring>
#include <string>

EchoPeer::EchoPeer() {
    m_listener.listenOnLoopback(0, 16);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

EchoPeer::~EchoPeer() {
    m_stop.set();
    // The acceptor goes first: after it no thread can be added to m_connections while the loop
    // joins them.
    m_acceptor.join();
    std::lock_guard lock(m_mutex);
    for (std::thread& connection : m_connections)
        connection.join();
}

void EchoPeer::acceptLoop() {
    for (;;) {
        int error = 0;
        vsm::platform::TcpSocket socket = m_listener.accept(-1, &error, m_stop.descriptor());
        if (!socket.isOpen())
            return;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back(
            [this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
}

void EchoPeer::serve(vsm::platform::TcpSocket socket) {
    std::string pending;
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t got = socket.receive(buffer, sizeof buffer, -1, m_stop.descriptor());
        if (got <= 0)
            return;
        pending.append(buffer, size_t(got));
        size_t at = 0;
        out.clear();
        // A receive may end inside a frame. The loop takes whole frames only; the rest, say 3
        // bytes of the next magic, stays in pending for the following receive.
        while (pending.size() - at >= 4) {
            const auto* head = reinterpret_cast<const uint8_t*>(pending.data() + at);
            const uint32_t magic = vsm::be::Get32(head);
            if (magic == MSG_MAGIC_PING) {
                // The client's ping has no length; the answer has one of 0.
                uint8_t answer[kFrameHeaderSize];
                vsm::be::Put32(answer, MSG_MAGIC_PING);
                vsm::be::Put32(answer + 4, 0);
                out.append(reinterpret_cast<char*>(answer), sizeof answer);
                at += 4;
                continue;
            }
            if (pending.size() - at < kFrameHeaderSize)
                break;
            const uint32_t length = vsm::be::Get32(head + kFrameLengthOffset);
            if (pending.size() - at < kFrameHeaderSize + length)
                break;
            if (magic == MSG_MAGIC_STREAM) {
                out.append(pending, at, kFrameHeaderSize + length);
            } else if (magic == MSG_MAGIC_CONTROL) {
                uint8_t reply[kFrameHeaderSize + 2] = {};
                vsm::be::Put32(reply, MSG_MAGIC_CONTROL);
                // The body is two bytes, 0 and 1, the number 1 in big-endian order.
                vsm::be::Put32(reply + 4, 2);
                reply[kFrameHeaderSize + 1] = 1;
                out.append(reinterpret_cast<char*>(reply), sizeof reply);
            }
            // A frame with another magic is passed over by its length and gets no answer.
            at += kFrameHeaderSize + length;
        }
        // Done once per receive, not per frame, so the remaining bytes are moved only once; the
        // answers likewise leave in one send.
        pending.erase(0, at);
        if (!out.empty() && socket.sendAll(out.data(), out.size(), 10000) != 0)
            return;
    }
}
