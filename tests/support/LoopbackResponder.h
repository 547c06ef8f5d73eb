#pragma once

// A small collaboration-server peer in C++ on 127.0.0.1 for tests and
// benchmarks that need answers at once: it accepts control requests, answers
// pings, and hands every stream message to a handler that says what to send
// back. One client at a time; a new connection replaces the old one.
#include "transport/StreamMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vsm::test {

class LoopbackResponder {
public:
    using Frame = std::vector<uint8_t>;
    // Called on the responder's thread for each stream message the client
    // sends; the frames it returns go back at once, in order.
    using Handler = std::function<std::vector<Frame>(CStreamMessage& request)>;

    explicit LoopbackResponder(Handler handler);
    ~LoopbackResponder();
    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    uint16_t Port() const { return m_port; }
    // Sends a frame to the connected client now; false without one.
    bool Send(const Frame& frame);
    // Closes the client's connection.
    void DropClient();
    // Stream messages the handler has taken.
    int64_t StreamMessagesSeen() const { return m_seen.load(); }

private:
    void Serve();
    void ServeClient(int fd);
    bool WriteAll(int fd, const uint8_t* data, size_t size);

    Handler m_handler;
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::mutex m_clientMutex;
    int m_client = -1;
    std::atomic<int64_t> m_seen{0};
    std::thread m_thread;
};

} // namespace vsm::test
