#pragma once

#include "foundation/RecursiveLock.h"
#include "foundation/ScopedLock.h"
#include "platform/window/WaitableEvent.h"
#include "transport/ClientSocket.h"
#include "transport/ConnectionStats.h"
#include "transport/IConnection.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

// The server link: a client socket, a 64 KiB send buffer flushed whenever it
// is exactly full, and the statistics of each connected period. Every
// operation but Receive, SetEventHandler and IsConnected takes the
// connection's lock with 5 s.
//
// When the link ends under it (peer close, failed receive, a stream out of
// step) the receive thread marks it closed, writes the statistics, logs and
// tells the event handler; the socket and its thread are released later by
// Connect, Disconnect or the destructor, on another thread.
class CConnection : public IConnection, public IClientSocketEvents {
public:
    static constexpr uint32_t kSendBufferSize = 65536;
    static constexpr int32_t kLockTimeoutMs = 5000;

    explicit CConnection(const std::string& name);
    ~CConnection() override;

    int32_t Connect(const std::string& host, int32_t port, int32_t unused) override;
    // Also ends a Connect or a send in progress on another thread.
    void Disconnect() override;
    int32_t QueueSend(const void* bytes, uint32_t length) override;
    int32_t FlushSend() override;
    void SetEventHandler(IConnectionEvents* handler) override;
    int32_t RecvSync(void* buffer, uint32_t& length) override;
    bool IsConnected() override { return m_connected; }
    void AbortConnect() override;
    bool IsReceiveThread() const override;

    bool Receive(const uint8_t* bytes, int32_t n) override;
    void Close(int32_t error) override;

    uint32_t GetBuffered() const { return m_buffered; }
    // The statistics of the last connected period; null before the first.
    CConnectionStats* GetStats() const { return m_stats.get(); }

private:
    // Writes and drops the statistics and logs the end of the period; under
    // the lock.
    void EndPeriodLocked();
    // Why bytes cannot be sent now (the lock or the link is missing), or 0.
    int32_t RefuseSend(const CScopedLock& held);
    // The socket, taken out under the lock for release outside it.
    std::unique_ptr<CClientSocket> TakeSocketLocked();

    std::atomic<IConnectionEvents*> m_handler{nullptr};
    std::unique_ptr<CClientSocket> m_socket;
    std::string m_host;
    int32_t m_port = 0;
    const std::string m_name;
    // Replaced by Connect only, when no receive thread counts into it.
    std::unique_ptr<CConnectionStats> m_stats;
    bool m_statsWritten = false;
    std::atomic<std::thread::id> m_receiveThread{};
    std::atomic<bool> m_connected{false};
    std::unique_ptr<uint8_t[]> m_sendBuffer;
    uint32_t m_buffered = 0;
    CRecursiveLock m_lock;
    // Wakes a connect or a send in progress when Disconnect comes meanwhile:
    // both hold the lock while they wait on the peer.
    vsm::platform::WaitableEvent m_abortConnect;
    std::atomic<bool> m_connecting{false};
    std::atomic<bool> m_aborted{false};
};

// A new, unconnected connection; null when out of memory.
IConnection* CreateConnection(const std::string& name);
