/*
 * Plays the server side of an FTP-like protocol. The acceptor thread gives each control connection
 * a thread running Serve, which reads command lines and carries out transfers over a second
 * connection opened through PASV. Logon, passive listener and restart offset are locals of Serve,
 * so connections do not share them; tickets, faults, recorded commands and data ports are shared
 * under m_mutex. The destructor signals an eventfd that is not read here, so it stays readable for
 * every thread that waits on it.
 */
#include "tests/support/MediaPeer.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace vsm::test {
namespace {

using vsm::platform::TcpListener;
using vsm::platform::TcpSocket;

constexpr int kWaitMs = 10000;
constexpr size_t kDataPiece = 64 * 1024;

// Keeps what follows a line for the next call, since one receive may bring several lines or a part
// of one: "PASV\r\nRE" yields PASV and holds "RE" until the rest arrives.
class LineReader {
public:
    explicit LineReader(TcpSocket& socket, int stopFd) : m_socket(socket), m_stopFd(stopFd) {}
    // The next line without CR LF; false when the client closed or stop fired.
    bool Next(std::string& line) {
        for (;;) {
            const size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 2);
                return true;
            }
            char chunk[4096];
            const ssize_t got = m_socket.receive(chunk, sizeof chunk, -1, m_stopFd);
            if (got <= 0)
                return false;
            m_pending.append(chunk, static_cast<size_t>(got));
        }
    }

private:
    TcpSocket& m_socket;
    int m_stopFd;
    std::string m_pending;
};

// Keeps file access inside the folder. The explicit length 3 puts the NUL into the refused set;
// without it the string would end after the backslash.
bool IsBareName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

} // namespace

MediaPeer::MediaPeer(std::string folder)
    : m_folder(std::move(folder)), m_stop(::eventfd(0, EFD_CLOEXEC)) {
    m_listener.listenOnLoopback(0, 8);
    m_acceptor = std::thread([this] { Accept(); });
}

MediaPeer::~MediaPeer() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stop.get(), &one, sizeof one);
    // Joined first, because only the acceptor adds to m_threads; after that the vector can be
    // walked without a lock.
    m_acceptor.join();
    for (std::thread& thread : m_threads)
        thread.join();
}

void MediaPeer::AddTicket(const std::string& ticket) {
    std::lock_guard lock(m_mutex);
    m_tickets.insert(ticket);
}

void MediaPeer::SetFaults(const Faults& faults) {
    std::lock_guard lock(m_mutex);
    m_faults = faults;
}

MediaPeer::Faults MediaPeer::TakeFaults() {
    std::lock_guard lock(m_mutex);
    Faults faults = m_faults;
    // Only the cut is used up, in the shared copy; a stalled transfer or failed completion stays
    // in force until SetFaults changes it.
    m_faults.cutDataAfter = -1;
    return faults;
}

MediaPeer::Faults MediaPeer::CurrentFaults() const {
    std::lock_guard lock(m_mutex);
    return m_faults;
}

bool MediaPeer::TakeOnce(bool Faults::*fault) {
    std::lock_guard lock(m_mutex);
    // Read and cleared under one lock, so with several connections just one of them meets the
    // fault.
    return std::exchange(m_faults.*fault, false);
}

std::vector<std::string> MediaPeer::Commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void MediaPeer::ClearCommands() {
    std::lock_guard lock(m_mutex);
    m_commands.clear();
}

bool MediaPeer::IsDataPort(uint16_t port) const {
    std::lock_guard lock(m_mutex);
    // Ports are not taken out again, so one named by an earlier PASV still counts.
    return m_dataPorts.count(port) > 0;
}

std::string MediaPeer::File(const std::string& name) const {
    std::ifstream in(m_folder + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A missing file gives an empty string, the same as an empty one.
    return bytes.str();
}

void MediaPeer::PutFile(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are handed to the
    // system before the call returns.
    std::ofstream(m_folder + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

bool MediaPeer::WaitForStop(int fd) const {
    pollfd entries[2] = {{fd, POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
    // True when fd becomes readable, when stop fires and also when ten seconds pass with neither;
    // false only when poll fails.
    return ::poll(entries, 2, kWaitMs) >= 0;
}

void MediaPeer::Accept() {
    for (;;) {
        int error = 0;
        TcpSocket control = m_listener.accept(-1, &error, m_stop.get());
        if (!control.isOpen())
            return;
        // Finished threads stay in the vector until the destructor joins them.
        m_threads.emplace_back(
            [this, socket = std::move(control)]() mutable { Serve(std::move(socket)); });
    }
}

void MediaPeer::Serve(TcpSocket control) {
    const auto send = [&](const std::string& text) {
        const std::string line = text + "\r\n";
        control.sendAll(line.data(), line.size(), kWaitMs);
    };
    const auto reply = [&](const std::string& text) {
        // The greeting uses send directly, so a stalled reply is spent on a command. Set before a
        // STOR that goes through, it holds back the 150 while the final reply still goes out.
        if (!TakeOnce(&Faults::stallReply))
            send(text);
    };
    // In FTP a multi-line reply ends at its first code followed by a blank, so a client has to
    // read past the 221 line until "220 mediad ready".
    if (CurrentFaults().multiLineGreeting)
        send("220-mediad ready\r\n221 not the end of the greeting\r\n220-still greeting");
    send("220 mediad ready");
    LineReader reader(control, m_stop.get());
    TcpListener passive;
    int64_t restart = 0;
    bool admitted = false;
    std::string line;
    while (reader.Next(line)) {
        {
            std::lock_guard lock(m_mutex);
            m_commands.push_back(line);
        }
        // Tested after the line is recorded, so the command that triggers the hang still shows in
        // Commands().
        if (TakeOnce(&Faults::stopReading)) {
            // A peer that hangs: the connection stays open, unread.
            WaitForStop(m_stop.get());
            return;
        }
        // Split at the first blank: "STOR a b" gives the argument "a b". Without a blank the whole
        // line is the verb and the argument is empty.
        const std::string verb = line.substr(0, line.find(' '));
        const std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
        // Handled ahead of the logon check, so it counts on a connection that has not logged on
        // too.
        if (verb == "LOVE") {
            ++m_loves;
            continue;
        }
        if (verb == "QUIT") {
            reply("221 bye");
            return;
        }
        if (verb == "VSML") {
            bool known = false;
            int logonClass = 2;
            {
                std::lock_guard lock(m_mutex);
                known = m_tickets.count(argument) != 0;
                logonClass = m_faults.logonClass;
            }
            // For a known ticket, class 2 replies "230 in" and class 3 "331 more", and both admit;
            // class 4 replies "430 in" and does not. A later VSML that fails withdraws an earlier
            // admission.
            admitted = known && (logonClass == 2 || logonClass == 3);
            reply(!known ? "530 unknown ticket"
                         : std::to_string(logonClass) + (logonClass == 3 ? "31 more" : "30 in"));
            continue;
        }
        if (!admitted) {
            reply("530 log in first");
            continue;
        }
        if (verb == "PASV") {
            passive = TcpListener();
            passive.listenOnLoopback(0, 1);
            {
                // Entered before the reply goes out, so IsDataPort knows the port by the time the
                // client learns it.
                std::lock_guard lock(m_mutex);
                m_dataPorts.insert(passive.port());
            }
            // The port goes out as its high and low byte: 50000 becomes 195,80, as 195 * 256 + 80.
            reply("227 Entering Passive Mode (" + CurrentFaults().pasvHost + "," +
                  std::to_string(passive.port() / 256) + "," +
                  std::to_string(passive.port() % 256) + ")");
            continue;
        }
        if (verb == "REST") {
            restart = std::stoll(argument);
            reply("350 restarting");
            continue;
        }
        if (verb != "STOR" && verb != "APPE" && verb != "RETR") {
            reply("500 unknown");
            continue;
        }
        if (!IsBareName(argument)) {
            reply("553 bare names only");
            continue;
        }
        // Accepted before the file is opened and the 150 is sent, so a client must connect without
        // waiting for the 150.
        TcpSocket data = passive.accept(kWaitMs, nullptr, m_stop.get());
        if (!data.isOpen()) {
            reply("425 no data connection");
            continue;
        }
        const std::string path = m_folder + "/" + argument;
        const bool storing = verb != "RETR";
        // STOR empties an existing file and APPE adds to its end; RETR does not create, so a
        // missing name ends in the 550 below.
        const int flags =
            storing ? O_WRONLY | O_CREAT | (verb == "APPE" ? O_APPEND : O_TRUNC) : O_RDONLY;
        vsm::platform::UniqueFd file(::open(path.c_str(), flags | O_CLOEXEC, 0600));
        if (!file.valid()) {
            reply("550 no such file");
            continue;
        }
        reply("150 opening data connection");
        // Taken only once the transfer is under way, so a command refused earlier leaves a pending
        // cut for the next one.
        const Faults faults = TakeFaults();
        if (faults.stallData) {
            // Watches the control connection as well: a further command from the client, or its
            // closing, ends the stall early.
            WaitForStop(control.descriptor());
            return;
        }
        // The bytes still allowed, practically unlimited without a cut. Each piece is capped by
        // it, so the cut falls exactly: at 100000, a full piece of 65536 leaves at most 34464 for
        // the rest.
        int64_t budget = faults.cutDataAfter < 0 ? INT64_MAX : faults.cutDataAfter;
        std::string buffer(kDataPiece, '\0');
        bool cut = false;
        if (storing) {
            for (;;) {
                const ssize_t got = data.receive(buffer.data(),
                                                 static_cast<size_t>(std::min<int64_t>(
                                                     budget, static_cast<int64_t>(kDataPiece))),
                                                 kWaitMs, m_stop.get());
                // A client ends a stored file by closing the data connection, so 0 leaves the loop
                // with cut still false.
                if (got <= 0)
                    break;
                [[maybe_unused]] const ssize_t written = ::write(file.get(), buffer.data(), got);
                m_stored += got;
                budget -= got;
                if (budget == 0) {
                    cut = true;
                    break;
                }
            }
        } else {
            ::lseek(file.get(), restart, SEEK_SET);
            for (;;) {
                const ssize_t got = ::read(file.get(), buffer.data(),
                                           static_cast<size_t>(std::min<int64_t>(
                                               budget, static_cast<int64_t>(kDataPiece))));
                if (got <= 0)
                    break;
                if (data.sendAll(buffer.data(), static_cast<size_t>(got), kWaitMs, m_stop.get()))
                    break;
                budget -= got;
                // Also true when the file ends exactly at the budget, which is then answered with
                // 426 like a shorter transfer.
                if (budget == 0) {
                    cut = true;
                    break;
                }
            }
        }
        // The offset from REST serves one transfer; a store does not use it but clears it all the
        // same.
        restart = 0;
        // Closed before the final reply, since the close is what tells a retrieving client that
        // the data has ended.
        data.close();
        if (cut)
            reply("426 connection closed; transfer aborted");
        else if (faults.failCompletion)
            reply("451 local error");
        else
            reply("226 transfer complete");
    }
}

} // namespace vsm::test
