#pragma once

#include "platform/net/TcpListener.h"

#include <cerrno>
#include <vector>

// A loopback listener whose queue is full and that never accepts: a further
// connect to it hangs in the handshake until its time-out.
class HangingListener {
public:
    HangingListener() {
        if (m_listener.listenOnLoopback(0, 0) != 0)
            return;
        for (int i = 0; i < 16 && !m_hangs; ++i) {
            vsm::platform::TcpSocket filler;
            m_hangs = filler.connect("127.0.0.1", m_listener.port(), 300) == ETIMEDOUT;
            m_fillers.push_back(std::move(filler));
        }
    }

    // False where the system completes every handshake anyway.
    bool Hangs() const { return m_hangs; }
    uint16_t Port() const { return m_listener.port(); }

private:
    vsm::platform::TcpListener m_listener;
    std::vector<vsm::platform::TcpSocket> m_fillers;
    bool m_hangs = false;
};
