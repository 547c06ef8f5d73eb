#include "transport/ClientSocket.h"

#include "foundation/LogScope.h"
#include "foundation/VsmException.h"
#include "platform/Thread.h"

#include <cerrno>
#include <vector>

namespace {

constexpr size_t kReceiveBufferSize = 16384;
// A peer that takes no byte of a frame for this long is gone: the send fails
// and the link is reported lost.
constexpr int kSendTimeoutMs = 60000;

[[noreturn]] void ThrowNonFatal(int32_t code, int line, const char* text) {
    throw CVsmNonFatalException(code, CVesmarId::NoId(), line, __FILE__, text);
}

} // namespace

CClientSocket::CClientSocket(IClientSocketEvents* events) : m_events(events) {}

CClientSocket::~CClientSocket() {
    StopThread();
}

bool CClientSocket::IsReceiveThread() const {
    return m_thread.isCurrent();
}

void CClientSocket::StopThread() {
    if (!m_link)
        return;
    m_link->stopping = true;
    m_link->stop.set();
    if (IsReceiveThread()) {
        // The thread returns into its loop, sees the stop and ends without
        // touching this object; the link's socket goes with the thread.
        m_link->socket.shutdown();
        m_thread.release();
    } else {
        m_thread.join();
    }
    m_link.reset();
    m_async = false;
    m_connected = false;
}

void CClientSocket::Connect(const std::string& host, uint16_t port, int timeoutMs, int abortFd) {
    StopThread();
    uint32_t address = 0;
    if (const int error = vsm::platform::resolveIpv4(host, address))
        ThrowNonFatal(error, __LINE__, "gethostbyname failed");
    auto link = std::make_shared<Link>();
    if (const int error = link->socket.connect(address, port, timeoutMs, abortFd))
        ThrowNonFatal(error, __LINE__, error == ECANCELED ? "connect aborted" : "connect failed");
    m_link = std::move(link);
    m_connected = true;
}

void CClientSocket::Disconnect() {
    if (m_link && IsReceiveThread()) {
        // Called from a callback of the receive thread: it cannot wait for
        // itself. The thread ends when the callback returns; the owner joins it.
        m_link->stopping = true;
        m_link->stop.set();
        m_link->socket.shutdown();
        m_connected = false;
        return;
    }
    StopThread();
}

uint32_t CClientSocket::Send(const void* bytes, uint32_t length, int abortFd) {
    if (!m_link)
        ThrowNonFatal(ENOTCONN, __LINE__, "send failed");
    if (const int error = m_link->socket.sendAll(bytes, length, kSendTimeoutMs, abortFd))
        ThrowNonFatal(error, __LINE__, error == ECANCELED ? "send aborted" : "send failed");
    return length;
}

void CClientSocket::RecvSync(void* buffer, uint32_t& length) {
    if (m_async)
        ThrowNonFatal(VSM_E_CONNECTION, __LINE__, "already in async mode");
    if (!m_link)
        ThrowNonFatal(ENOTCONN, __LINE__, "recv failed");
    const ssize_t got = m_link->socket.receive(buffer, length, -1, m_link->stop.descriptor());
    if (got < 0)
        ThrowNonFatal(static_cast<int32_t>(-got), __LINE__, "recv failed");
    length = static_cast<uint32_t>(got);
}

void CClientSocket::StartAsync() {
    if (m_async)
        ThrowNonFatal(VSM_E_CONNECTION, __LINE__, "already in async mode");
    if (!m_link)
        ThrowNonFatal(ENOTCONN, __LINE__, "not connected");
    try {
        m_thread.start([link = m_link, events = m_events] { ReceiveLoop(link, events); });
    } catch (const std::system_error& error) {
        throw CVsmInternalException(error.code().value(), CVesmarId::NoId(), __LINE__, __FILE__,
                                    "beginthread failed");
    }
    m_async = true;
}

void CClientSocket::ReceiveLoop(std::shared_ptr<Link> link, IClientSocketEvents* events) {
    vsm::platform::setCurrentThreadName("vsm-receive");
    CLogScope scope(LOG_SOURCE_SCOM, "CClientSocket::ReceiveThread");
    int32_t closeError = 0;
    try {
        std::vector<uint8_t> buffer(kReceiveBufferSize);
        for (;;) {
            const ssize_t got =
                link->socket.receive(buffer.data(), buffer.size(), -1, link->stop.descriptor());
            if (link->stopping)
                return;
            if (got <= 0) {
                closeError = static_cast<int32_t>(-got);
                break;
            }
            const bool inStep = events->Receive(buffer.data(), static_cast<int32_t>(got));
            if (link->stopping)
                return;
            if (!inStep) {
                closeError = EPROTO;
                break;
            }
        }
    } catch (...) {
        const int error = errno;
        if (link->stopping)
            return;
        VSM_LOG(LOG_LEVEL_ERROR, "ReceiveThread, WSAGetLastError() = " << error);
        try {
            throw;
        } catch (const std::exception& failure) {
            VSM_LOG(LOG_LEVEL_INFO, "Receive thread ended by: " << failure.what());
        } catch (...) {
        }
        closeError = EPROTO;
    }
    // Whoever reads the other end learns that the link is gone; the socket
    // itself is closed by the owner after joining this thread.
    link->socket.shutdown();
    events->Close(closeError);
}
