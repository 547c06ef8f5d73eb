#pragma once

// A small media-server peer in C++ on 127.0.0.1 for the transfer tests and the
// transfer benchmark: greeting, "VSML <ticket>" against a set of tickets,
// PASV, REST, STOR, APPE, RETR, LOVE (counted, never answered) and QUIT, over
// bare file names in one folder. Faults for tests: cut a data connection after
// a count of bytes, stall the data or the next reply, stop reading, answer a
// completion with class 4, name another address in PASV, greet over several
// lines. Each connection runs on a thread of its own.
#include "platform/UniqueFd.h"
#include "platform/net/TcpListener.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vsm::test {

class MediaPeer {
public:
    struct Faults {
        int64_t cutDataAfter = -1; // bytes moved on the next data connection
        bool stallData = false;    // data connections move nothing
        bool failCompletion = false;
        int logonClass = 2;       // the class of an accepted logon's reply
        bool stallReply = false;  // the next reply to a command is never sent
        bool stopReading = false; // from the next command on, nothing is read
        // The address PASV names (the data port listens on 127.0.0.1 only).
        std::string pasvHost = "127,0,0,1";
        bool multiLineGreeting = false;
    };

    explicit MediaPeer(std::string folder);
    ~MediaPeer();
    MediaPeer(const MediaPeer&) = delete;
    MediaPeer& operator=(const MediaPeer&) = delete;

    uint16_t Port() const { return m_listener.port(); }
    void AddTicket(const std::string& ticket);
    // Applies from the next data connection; a cut applies once.
    void SetFaults(const Faults& faults);
    // Every command line received, in order (tickets included: test use only).
    std::vector<std::string> Commands() const;
    void ClearCommands();
    // Whether PASV has named the port: the far end of a client's data connection.
    bool IsDataPort(uint16_t port) const;
    int64_t LoveCount() const { return m_loves.load(); }
    // Data bytes received by stores since the peer started.
    int64_t BytesStored() const { return m_stored.load(); }
    std::string File(const std::string& name) const;
    void PutFile(const std::string& name, const std::string& bytes) const;

private:
    void Accept();
    void Serve(vsm::platform::TcpSocket control);
    Faults TakeFaults();
    Faults CurrentFaults() const;
    bool TakeOnce(bool Faults::*fault);
    bool WaitForStop(int fd) const;

    std::string m_folder;
    vsm::platform::TcpListener m_listener;
    vsm::platform::UniqueFd m_stop;
    mutable std::mutex m_mutex;
    std::set<std::string> m_tickets;
    Faults m_faults;
    std::vector<std::string> m_commands;
    std::set<uint16_t> m_dataPorts;
    std::atomic<int64_t> m_loves{0};
    std::atomic<int64_t> m_stored{0};
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace vsm::test
