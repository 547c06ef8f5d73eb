#pragma once

#include "platform/net/TcpListener.h"
#include "platform/window/WaitableEvent.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A small collaboration-server peer for the benchmarks, on loopback in the
// same process: it echoes every stream frame back unchanged, answers pings and
// accepts every control request.
class EchoPeer {
public:
    EchoPeer();
    ~EchoPeer();
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

    uint16_t port() const { return m_listener.port(); }

private:
    void acceptLoop();
    void serve(vsm::platform::TcpSocket socket);

    vsm::platform::TcpListener m_listener;
    vsm::platform::WaitableEvent m_stop;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};
