#include "transport/Connection.h"

#include "foundation/LogScope.h"
#include "foundation/ScopedLock.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <cstring>
#include <new>

CConnection::CConnection(const std::string& name) : m_name(name) {}

CConnection::~CConnection() {
    Disconnect();
    // A socket the peer closed, or one stopped from its own thread, is
    // released here.
    m_socket.reset();
}

IConnection* CreateConnection(const std::string& name) {
    return new (std::nothrow) CConnection(name);
}

bool CConnection::IsReceiveThread() const {
    return m_receiveThread.load() == std::this_thread::get_id();
}

std::unique_ptr<CClientSocket> CConnection::TakeSocketLocked() {
    if (m_socket && IsReceiveThread()) {
        // Its own thread cannot wait for itself: stop it and keep the socket
        // until another thread releases it.
        m_socket->Disconnect();
        return nullptr;
    }
    // From here on its thread, until joined, reports nothing.
    m_receiveThread = std::thread::id();
    return std::move(m_socket);
}

void CConnection::EndPeriodLocked() {
    if (m_stats && !m_statsWritten) {
        m_stats->WriteStats();
        m_statsWritten = true;
    }
    VSM_LOG(LOG_LEVEL_INFO,
            "Disconnected OK(" << m_name << "), Host:" << m_host << ", Port:" << m_port);
}

int32_t CConnection::Connect(const std::string& host, int32_t port, int32_t) {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnection::Connect");
    std::unique_ptr<CClientSocket> stale;
    {
        CScopedLock held(m_lock, kLockTimeoutMs);
        if (!held.owns())
            return VSM_E_TIMEOUT;
        if (m_connected)
            return VSM_E_CONNECTION;
        stale = TakeSocketLocked();
    }
    // The thread of a link the peer closed has ended or is ending; it may want
    // the lock on its way out, so it is joined without it.
    stale.reset();

    CScopedLock held(m_lock, kLockTimeoutMs);
    if (!held.owns())
        return VSM_E_TIMEOUT;
    if (m_connected)
        return VSM_E_CONNECTION;
    if (!m_sendBuffer) {
        m_sendBuffer.reset(new (std::nothrow) uint8_t[kSendBufferSize]);
        if (!m_sendBuffer)
            return VSM_E_OUT_OF_MEMORY;
    }
    if (!m_socket)
        m_socket = std::make_unique<CClientSocket>(this);
    // No receive thread runs now: the counters can be replaced.
    m_stats = std::make_unique<CConnectionStats>(m_name);
    m_statsWritten = false;
    m_host = host;
    m_port = port;
    VSM_LOG(LOG_LEVEL_INFO, "Connecting... (" << m_name << "), Host:" << host << ", Port:" << port);
    if (port <= 0 || port > 65535) {
        VSM_LOG(LOG_LEVEL_ERROR, "Port " << port << " is not a TCP port");
        return VSM_E_CONNECTION;
    }
    const int64_t timeout = CNetworkPrefs::Milliseconds(GetNetworkPrefs()->m_connectTimeout);
    // An abort that came first is seen either here or by the wait below.
    m_abortConnect.tryTake();
    if (m_aborted) {
        m_abortConnect.set();
        return VSM_E_CONNECTION;
    }
    m_connecting = true;
    try {
        m_socket->Connect(host, static_cast<uint16_t>(port), static_cast<int>(timeout),
                          m_abortConnect.descriptor());
    } catch (const CVsmException&) {
        m_connecting = false;
        return VSM_E_CONNECTION;
    }
    m_connecting = false;
    m_buffered = 0;
    m_connected = true;
    VSM_LOG(LOG_LEVEL_INFO, "Connected OK(" << m_name << "), Host:" << host << ", Port:" << port);
    return 0;
}

void CConnection::AbortConnect() {
    m_aborted = true;
    m_abortConnect.set();
}

void CConnection::Disconnect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnection::Disconnect");
    // A send to a peer that reads nothing would keep the lock for minutes.
    if (m_connecting || m_connected)
        m_abortConnect.set();
    std::unique_ptr<CClientSocket> socket;
    {
        CScopedLock held(m_lock, kLockTimeoutMs);
        if (!held.owns())
            return;
        if (m_connected) {
            m_connected = false;
            EndPeriodLocked();
        }
        socket = TakeSocketLocked();
    }
    // Stops and joins the receive thread, which may be waiting for the lock.
    socket.reset();
}

void CConnection::SetEventHandler(IConnectionEvents* handler) {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnection::SetEventHandler");
    CScopedLock held(m_lock, kLockTimeoutMs);
    if (!held.owns())
        return;
    if (!m_connected || !m_socket) {
        VSM_LOG(LOG_LEVEL_ERROR, "Must connect before calling SetEventHandler!");
        return;
    }
    m_handler = handler;
    m_socket->StartAsync();
    m_receiveThread = m_socket->GetThreadId();
}

int32_t CConnection::RefuseSend(const CScopedLock& held) {
    if (!held.owns())
        return VSM_E_TIMEOUT;
    if (m_connected)
        return 0;
    VSM_LOG(LOG_LEVEL_ERROR, "Not connected!");
    return VSM_E_CONNECTION;
}

int32_t CConnection::QueueSend(const void* bytes, uint32_t length) {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnection::QueueSend");
    CScopedLock held(m_lock, kLockTimeoutMs);
    if (const int32_t refused = RefuseSend(held))
        return refused;
    const auto* next = static_cast<const uint8_t*>(bytes);
    int32_t result = 0;
    while (length > 0) {
        const uint32_t take = std::min(length, kSendBufferSize - m_buffered);
        std::memcpy(m_sendBuffer.get() + m_buffered, next, take);
        m_buffered += take;
        next += take;
        length -= take;
        // After a failed send the link is lost: the rest would only wait on it.
        if (m_buffered == kSendBufferSize && (result = FlushSend()) != 0)
            break;
    }
    return result;
}

int32_t CConnection::FlushSend() {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnection::FlushSend");
    CScopedLock held(m_lock, kLockTimeoutMs);
    if (const int32_t refused = RefuseSend(held))
        return refused;
    const uint32_t pending = m_buffered;
    m_buffered = 0;
    try {
        const uint32_t sent =
            m_socket->Send(m_sendBuffer.get(), pending, m_abortConnect.descriptor());
        // Flushing an empty buffer counts as a bad send.
        m_stats->AddSend(static_cast<int32_t>(sent));
    } catch (const CVsmException&) {
        return VSM_E_SOCKET_SEND;
    }
    return 0;
}

int32_t CConnection::RecvSync(void* buffer, uint32_t& length) {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnection::RecvSync");
    CScopedLock held(m_lock, kLockTimeoutMs);
    if (!held.owns())
        return VSM_E_TIMEOUT;
    if (!m_connected)
        return VSM_E_CONNECTION;
    try {
        m_socket->RecvSync(buffer, length);
    } catch (const CVsmException& failure) {
        length = 0;
        return failure.GetVsmErrorType() == VSM_E_CONNECTION ? VSM_E_CONNECTION
                                                             : VSM_E_SOCKET_RECEIVE;
    }
    if (length == 0)
        return VSM_E_SOCKET_RECEIVE; // the peer closed the link
    m_stats->AddReceive(static_cast<int32_t>(length));
    return 0;
}

bool CConnection::Receive(const uint8_t* bytes, int32_t n) {
    if (n <= 0)
        return true;
    if (CConnectionStats* stats = m_stats.get())
        stats->AddReceive(n);
    IConnectionEvents* handler = m_handler;
    return !handler || handler->OnReceive(bytes, static_cast<uint32_t>(n));
}

void CConnection::Close(int32_t error) {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnection::Close");
    {
        CScopedLock held(m_lock, kLockTimeoutMs);
        if (held.owns()) {
            if (!m_connected || !IsReceiveThread())
                return; // the owner disconnected meanwhile
            m_connected = false;
            EndPeriodLocked();
        } else {
            m_connected = false;
        }
        VSM_LOG(LOG_LEVEL_INFO, "Closing " << m_name << "Error code = " << error);
    }
    if (IConnectionEvents* handler = m_handler)
        handler->OnClose(error);
}
