/*
 * Collects the stoppable socket waits that the platform code reports through an observer, for
 * tests to count or wait for. The observer is a plain function, so it finds the live object
 * through g_recorder. One mutex guards that pointer, another the object's list; Record takes them
 * in that order.
 */
#include "tests/support/BlockedWaits.h"

#include "platform/net/TcpSocket.h"
#include "tests/support/Eventually.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vsm::test {

namespace {

// Guards the recorder against a wait reported while it is going away.
std::mutex g_recorderMutex;
BlockedWaits* g_recorder = nullptr;

uint16_t PortOf(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // A failed call gives 0, as getpeername does on a socket without a peer.
    if (name(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

BlockedWaits::BlockedWaits() {
    {
        std::lock_guard lock(g_recorderMutex);
        g_recorder = this;
    }
    vsm::platform::setStoppableWaitObserver(&BlockedWaits::Record);
}

BlockedWaits::~BlockedWaits() {
    // Unhooking comes first; a Record already under way then either finishes before the pointer is
    // cleared or finds it null.
    vsm::platform::setStoppableWaitObserver(nullptr);
    std::lock_guard lock(g_recorderMutex);
    g_recorder = nullptr;
}

void BlockedWaits::Record(int fd, short events) {
    BlockedWait wait{std::this_thread::get_id(), events, PortOf(fd, ::getsockname),
                     PortOf(fd, ::getpeername)};
    std::lock_guard recorderLock(g_recorderMutex);
    if (!g_recorder)
        return;
    std::lock_guard lock(g_recorder->m_mutex);
    g_recorder->m_waits.push_back(wait);
}

bool BlockedWaits::WaitFor(const std::function<bool(const BlockedWait&)>& match) const {
    return Eventually([&] { return Count(match) > 0; });
}

size_t BlockedWaits::Count(const std::function<bool(const BlockedWait&)>& match) const {
    // The mutex is held while match runs, so match must not call back into this object.
    std::lock_guard lock(m_mutex);
    size_t matched = 0;
    for (const BlockedWait& wait : m_waits)
        if (match(wait))
            ++matched;
    return matched;
}

} // namespace vsm::test
