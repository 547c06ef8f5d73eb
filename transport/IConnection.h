#pragma once

#include <cstdint>
#include <string>

// Receives what arrives on a connection, on the connection's receive thread.
class IConnectionEvents {
public:
    virtual ~IConnectionEvents() = default;
    // Bytes as they arrived; a frame may be split anywhere. False when the
    // stream is out of step: the connection then drops the link.
    virtual bool OnReceive(const uint8_t* bytes, uint32_t length) = 0;
    // The link ended under the handler: the peer closed it (error 0), a receive
    // failed (the system's error number) or the receive thread failed. Not
    // called for a Disconnect asked for by the owner.
    virtual void OnClose(int32_t error) = 0;
};

// A TCP connection to the collaboration server: connect, buffered sends, a
// receive thread feeding one event handler, disconnect.
class IConnection {
public:
    virtual ~IConnection() = default;
    // 0 or a result code; the third argument is not used.
    virtual int32_t Connect(const std::string& host, int32_t port, int32_t unused) = 0;
    // Also ends a Connect in progress on another thread (it returns
    // 0x84140100).
    virtual void Disconnect() = 0;
    virtual int32_t QueueSend(const void* bytes, uint32_t length) = 0;
    virtual int32_t FlushSend() = 0;
    // Starts the receive thread, which hands every received byte to the handler.
    virtual void SetEventHandler(IConnectionEvents* handler) = 0;
    // One blocking receive, for a connection without a receive thread; the
    // length is the buffer's size in and the bytes received out.
    virtual int32_t RecvSync(void* buffer, uint32_t& length) = 0;
    virtual bool IsConnected() = 0;
    // For an owner dropping the connection: a Connect in progress, or any
    // later one, returns 0x84140100.
    virtual void AbortConnect() = 0;
    // True on the connection's own receive thread, where it cannot be destroyed.
    virtual bool IsReceiveThread() const = 0;
};
