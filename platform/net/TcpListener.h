#pragma once

#include "platform/net/TcpSocket.h"

// A listening TCP socket on the loopback address, for the peers that tests and
// benchmarks stand up in process.
namespace vsm::platform {

class TcpListener {
public:
    // Listens on 127.0.0.1 at the port (0: one the system picks); 0 or the
    // error number.
    int listenOnLoopback(uint16_t port, int backlog);
    uint16_t port() const { return m_port; }
    // The next connection; a closed socket (and the error in `error`) when
    // none came within the time-out or the stop descriptor fired.
    TcpSocket accept(int timeoutMs, int* error = nullptr, int stopFd = -1);
    void close() { m_fd.reset(); }

private:
    UniqueFd m_fd;
    uint16_t m_port = 0;
};

} // namespace vsm::platform
