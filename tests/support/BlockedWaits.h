#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vsm::test {

// One socket wait that another thread can stop, as it began to block: the
// waiting thread, what it waits for (POLLIN, POLLOUT) and the ports of its
// connection (0 for a listener's).
struct BlockedWait {
    std::thread::id thread;
    short events = 0;
    uint16_t localPort = 0;
    uint16_t peerPort = 0;
};

// Records every stoppable socket wait of the process while it lives, so that
// a test cancels or resets a transfer once it is blocked where the test means,
// never after a delay that probably got it there. One at a time.
class BlockedWaits {
public:
    BlockedWaits();
    ~BlockedWaits();
    BlockedWaits(const BlockedWaits&) = delete;
    BlockedWaits& operator=(const BlockedWaits&) = delete;

    // True once a wait that match accepts has begun (false after 10 s).
    bool WaitFor(const std::function<bool(const BlockedWait&)>& match) const;
    // How many waits that match accepts have begun so far.
    size_t Count(const std::function<bool(const BlockedWait&)>& match) const;

private:
    static void Record(int fd, short events);

    mutable std::mutex m_mutex;
    std::vector<BlockedWait> m_waits;
};

} // namespace vsm::test
