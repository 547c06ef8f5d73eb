#pragma once

#include "platform/OwnedThread.h"
#include "platform/net/TcpSocket.h"
#include "platform/window/WaitableEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// What a client socket reports from its receive thread.
class IClientSocketEvents {
public:
    virtual ~IClientSocketEvents() = default;
    // Bytes received; false asks the thread to stop reading and drop the link.
    virtual bool Receive(const uint8_t* bytes, int32_t n) = 0;
    // The link ended: the peer closed it (0), a receive failed (the error
    // number), or the thread failed (EPROTO when the stream was out of step).
    virtual void Close(int32_t error) = 0;
};

// One TCP socket with a receive thread of its own. The thread waits on the
// socket and on a stop descriptor; it never destroys the socket: whoever owns
// it stops the thread, joins it and closes the socket from another thread.
// Failures are thrown as CVsmException with the system error number.
class CClientSocket {
public:
    explicit CClientSocket(IClientSocketEvents* events);
    ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Connects within the time-out; a readable abort descriptor ends the wait
    // ("connect aborted", code ECANCELED).
    void Connect(const std::string& host, uint16_t port, int timeoutMs, int abortFd);
    // Stops and joins the receive thread (not when called on it), then closes.
    void Disconnect();
    // Sends all bytes; returns the count sent. A readable abort descriptor
    // ends a send the peer stalls ("send aborted", code ECANCELED).
    uint32_t Send(const void* bytes, uint32_t length, int abortFd = -1);
    // One receive without the thread; the length is the buffer's size in and
    // the count received out (0: the peer closed).
    void RecvSync(void* buffer, uint32_t& length);
    // Starts the receive thread.
    void StartAsync();

    bool IsReceiveThread() const;
    std::thread::id GetThreadId() const { return m_thread.id(); }
    bool IsConnected() const { return m_connected; }

private:
    // Shared with the receive thread, so that the thread never touches a
    // socket object that is gone.
    struct Link {
        vsm::platform::TcpSocket socket;
        vsm::platform::WaitableEvent stop;
        std::atomic<bool> stopping{false};
    };
    static void ReceiveLoop(std::shared_ptr<Link> link, IClientSocketEvents* events);
    void StopThread();

    IClientSocketEvents* m_events;
    std::shared_ptr<Link> m_link;
    vsm::platform::OwnedThread m_thread;
    std::atomic<bool> m_connected{false};
    bool m_async = false;
};
