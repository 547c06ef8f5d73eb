#pragma once

#include "platform/ftp/FtpLineBuffer.h"
#include "platform/net/TcpSocket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vsm::platform {

// A small FTP client for an ordinary FTP server (the cache mirror): logon
// with USER and PASS, binary transfers, folders, name lists, sizes, renames,
// and active data connections: for each transfer the client listens on the
// address of its control connection, tells the server with PORT and takes the
// server's connection within the time-out, from the server's address only. A name or path holding
// CR, LF or NUL is refused without being sent. Commands go one at a time, so a
// reply can only answer the command last sent: a reply that comes before its
// command, a second one to a command, a store's completion before its data
// ended, or a reply left unread (a time-out, a cancel) puts the connection out
// of step, and it is closed: no later command could be told its own reply.
class FtpClient {
public:
    FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Connects and reads the greeting: 0, or an error number (EPROTO for a
    // greeting that is not class 2).
    int connect(const std::string& host, uint16_t port, int timeoutMs);
    // USER, PASS, then TYPE I; false when the server refuses.
    bool login(const std::string& user, const std::string& password);
    // Sends QUIT without waiting for its answer and closes.
    void quit();
    bool isConnected() const { return m_control.isOpen(); }

    // One command and its whole reply: the reply code, or -1 when the command
    // could not be sent, no reply came or the connection is out of step (also
    // after a preliminary reply, which only a transfer may take).
    int command(const std::string& line);
    // The last reply line.
    const std::string& lastReply() const { return m_reply; }

    bool makeDirectory(const std::string& path) { return command("MKD " + path) / 100 == 2; }
    bool changeDirectory(const std::string& path) { return command("CWD " + path) / 100 == 2; }
    // The names NLST gives for the path; false when the listing failed or
    // passed 16 MiB.
    bool listNames(const std::string& path, std::vector<std::string>& names);
    // SIZE; -1 when the server does not tell.
    int64_t size(const std::string& name);
    bool rename(const std::string& from, const std::string& to);

    // Starts a store (append: APPE) or a retrieval from an offset (REST when
    // not 0); the data connection is open when they return true.
    bool beginStore(const std::string& name, bool append);
    bool beginRetrieve(const std::string& name, int64_t offset);
    // One send or receive on the data connection: the count, 0 at its end,
    // or minus an error number.
    ssize_t sendData(const void* bytes, size_t count);
    ssize_t receiveData(void* buffer, size_t room);
    // Closes the data connection and reads the completion; true for class 2
    // only when nothing came before the stored data ended.
    bool endTransfer();

    // Time-outs of every wait, in milliseconds.
    void setTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }
    // A descriptor whose readability ends every wait, for replies and data
    // alike (another thread's cancel); -1: none.
    void setStopDescriptor(int stopFd) { m_stopFd = stopFd; }

private:
    // The next whole reply within the time-out; the stop descriptor ends the
    // wait. A final reply with more bytes behind it fails: the server said
    // more than it was asked.
    bool readReply();
    // Whether bytes have come that no command asked for yet.
    bool repliedOutOfTurn() const;
    // Fails what is under way; the connection cannot be used again.
    bool outOfStep();
    // Listens on the control connection's local address and sends PORT.
    bool openPort(UniqueFd& listener);
    bool beginTransfer(const std::string& line);
    // command without its refusal of a preliminary reply.
    int exchange(const std::string& line);

    TcpSocket m_control;
    TcpSocket m_data;
    FtpLineBuffer m_lines;
    std::string m_reply;
    int m_code = 0;
    int m_timeoutMs = 30000;
    int m_stopFd = -1;
    // The transfer under way stores: its completion cannot come before its
    // data has ended.
    bool m_storing = false;
};

} // namespace vsm::platform
