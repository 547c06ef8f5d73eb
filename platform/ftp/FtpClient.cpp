/*
 * Speaks FTP over a control connection and opens a data connection for each listing or transfer,
 * with the server connecting back to a port opened here. Requests other than QUIT go through
 * exchange, which sends one line and reads one whole reply; command wraps it for requests that get
 * a single final reply. A transfer runs as beginStore or beginRetrieve, then sendData or
 * receiveData, then endTransfer, which reads the final reply. When replies can no longer be
 * matched to requests, outOfStep closes both connections, and requests fail until connect succeeds
 * again.
 */
#include "platform/ftp/FtpClient.h"

#include "platform/Files.h"
#include "platform/ftp/FtpReply.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace vsm::platform {
namespace {

constexpr size_t kReplyLineSize = 4096;
constexpr size_t kMaxListingBytes = 16 * 1024 * 1024;

bool IsSendable(const std::string& line) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would stop before it.
    return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace

FtpClient::FtpClient() = default;

int FtpClient::connect(const std::string& host, uint16_t port, int timeoutMs) {
    m_timeoutMs = timeoutMs;
    // Bytes left from an earlier connection must not be read as this server's greeting.
    m_lines = FtpLineBuffer();
    if (const int error = m_control.connect(host, port, timeoutMs, m_stopFd))
        return error;
    if (!readReply() || m_code / 100 != 2) {
        m_control.close();
        return EPROTO;
    }
    return 0;
}

bool FtpClient::login(const std::string& user, const std::string& password) {
    int code = command("USER " + user);
    // A server may accept the user without a password, so PASS is sent only on a 3xx answer. A
    // failed command gives -1, and -1 / 100 is 0, which matches no reply class.
    if (code / 100 == 3)
        code = command("PASS " + password);
    return code / 100 == 2 && command("TYPE I") / 100 == 2;
}

void FtpClient::quit() {
    // Its answer is not waited for: nothing rides on it, and a server that
    // never gives it must not hold the caller.
    static const std::string kQuit = "QUIT\r\n";
    if (m_control.isOpen())
        m_control.sendAll(kQuit.data(), kQuit.size(), m_timeoutMs, m_stopFd);
    m_data.close();
    m_control.close();
}

// A reply already waiting before a command is sent would be taken for that command's answer, and
// later answers would be off by one.
bool FtpClient::repliedOutOfTurn() const {
    return m_lines.HasUnreadBytes(m_control.descriptor());
}

bool FtpClient::outOfStep() {
    m_data.close();
    m_control.close();
    return false;
}

bool FtpClient::readReply() {
    char line[kReplyLineSize];
    size_t length = 0;
    // The time-out bounds the whole reply: a server dribbling bytes or lines
    // cannot hold the client past it.
    const int64_t deadline = deadlineAfter(m_timeoutMs);
    const auto receive = [&](uint8_t* room, size_t count) {
        return m_control.receive(room, count, remainingMs(deadline), m_stopFd);
    };
    if (m_lines.ReadLine(line, sizeof line, receive, length) != FtpLineBuffer::Result::Line)
        return outOfStep();
    m_reply = line;
    if (ftp::OpensMultiLineReply(m_reply)) {
        const int64_t code = ftp::LeadingNumber(m_reply);
        // The closing line must carry the opening line's code, so a reply opened by "230-" runs
        // until "230 "; m_reply ends up holding that last line.
        do {
            if (m_lines.ReadLine(line, sizeof line, receive, length) != FtpLineBuffer::Result::Line)
                return outOfStep();
            m_reply = line;
        } while (!ftp::EndsMultiLineReply(m_reply, code));
    }
    m_code = static_cast<int>(ftp::LeadingNumber(m_reply));
    // Only a preliminary reply (1xx) has another behind it.
    if (m_code / 100 != 1 && repliedOutOfTurn())
        return outOfStep();
    return true;
}

int FtpClient::command(const std::string& line) {
    const int code = exchange(line);
    // A preliminary reply leaves the final one to come: only a transfer may
    // take one.
    if (code / 100 == 1) {
        outOfStep();
        return -1;
    }
    return code;
}

int FtpClient::exchange(const std::string& line) {
    m_reply.clear();
    // A line break within a file name would end the command early and send the rest as another.
    if (!IsSendable(line) || !m_control.isOpen())
        return -1;
    if (repliedOutOfTurn()) {
        outOfStep();
        return -1;
    }
    const std::string text = line + "\r\n";
    if (m_control.sendAll(text.data(), text.size(), m_timeoutMs, m_stopFd) != 0 || !readReply())
        return -1;
    return m_code;
}

bool FtpClient::openPort(UniqueFd& listener) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_control.descriptor(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Port 0 lets the system choose a free port on the control connection's own local address; the
    // second getsockname reads which one it was.
    local.sin_port = 0;
    if (!listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener.get(), 1) != 0)
        return false;
    length = sizeof local;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    const uint32_t address = ntohl(local.sin_addr.s_addr);
    const uint16_t port = ntohs(local.sin_port);
    // The port goes out as two bytes: 50000 becomes "195,80", since 195 * 256 + 80 = 50000.
    const std::string line =
        "PORT " + std::to_string(address >> 24) + "," + std::to_string((address >> 16) & 0xFF) +
        "," + std::to_string((address >> 8) & 0xFF) + "," + std::to_string(address & 0xFF) + "," +
        std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
    return command(line) / 100 == 2;
}

bool FtpClient::beginTransfer(const std::string& line) {
    m_data.close();
    m_storing = false;
    UniqueFd listener;
    if (!IsSendable(line) || !openPort(listener))
        return false;
    // This calls exchange, not command, because a 1xx reply is wanted here; the final one is left
    // for the end of the transfer.
    if (exchange(line) / 100 != 1)
        return false;
    // Only the server we speak to may connect: another host's connection is
    // closed unread and the wait goes on.
    sockaddr_in server{};
    socklen_t serverLength = sizeof server;
    if (::getpeername(m_control.descriptor(), reinterpret_cast<sockaddr*>(&server),
                      &serverLength) != 0)
        return false;
    // One deadline covers all tries, so connections from other hosts cannot stretch the wait.
    const int64_t deadline = deadlineAfter(m_timeoutMs);
    for (;;) {
        if (waitReady(listener.get(), POLLIN, remainingMs(deadline), m_stopFd) != 0)
            return false;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        UniqueFd accepted(retryOnInterrupt([&] {
            return ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
        }));
        if (!accepted.valid()) {
            // The connection may be gone again between the wait and the accept; the listener does
            // not block, so the wait resumes.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            return false;
        }
        if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == server.sin_addr.s_addr) {
            m_data = TcpSocket(std::move(accepted));
            return true;
        }
    }
}

bool FtpClient::listNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (!beginTransfer("NLST " + path))
        return false;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = m_data.receive(chunk, sizeof chunk, m_timeoutMs, m_stopFd);
        // The listing's completion is left unread.
        if (got < 0)
            return outOfStep();
        if (got == 0)
            break;
        // A listing past any folder of media is refused, not held in memory.
        if (text.size() + static_cast<size_t>(got) > kMaxListingBytes) {
            // The final reply is still read, so that it is not taken for the answer to the next
            // command.
            m_data.close();
            readReply();
            return false;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    // names stays filled even when this returns false, so the result decides whether the listing
    // is complete.
    return endTransfer();
}

int64_t FtpClient::size(const std::string& name) {
    if (command("SIZE " + name) != 213)
        return -1;
    // A reply of "213 1048576" gives 1048576.
    const size_t space = m_reply.find(' ');
    return space == std::string::npos ? -1 : ftp::LeadingNumber(m_reply.substr(space + 1));
}

bool FtpClient::rename(const std::string& from, const std::string& to) {
    return command("RNFR " + from) / 100 == 3 && command("RNTO " + to) / 100 == 2;
}

bool FtpClient::beginStore(const std::string& name, bool append) {
    // Set after beginTransfer, which clears the flag.
    m_storing = beginTransfer((append ? "APPE " : "STOR ") + name);
    return m_storing;
}

bool FtpClient::beginRetrieve(const std::string& name, int64_t offset) {
    // Offset 0 sends no REST, so a full download also works with a server that does not support
    // it.
    if (offset != 0 && command("REST " + std::to_string(offset)) / 100 != 3)
        return false;
    return beginTransfer("RETR " + name);
}

ssize_t FtpClient::sendData(const void* bytes, size_t count) {
    const int error = m_data.sendAll(bytes, count, m_timeoutMs, m_stopFd);
    return error ? -error : static_cast<ssize_t>(count);
}

ssize_t FtpClient::receiveData(void* buffer, size_t room) {
    return m_data.receive(buffer, room, m_timeoutMs, m_stopFd);
}

bool FtpClient::endTransfer() {
    const bool storing = std::exchange(m_storing, false);
    // While storing, the server learns of the end only when m_data closes, so a reply already here
    // cannot be the normal completion. When receiving, the server may rightly have replied by now,
    // so no check is made.
    if (storing && repliedOutOfTurn())
        return outOfStep();
    // Closed before the reply is read: after a store, a server still waiting for the end of the
    // data would not answer.
    m_data.close();
    return readReply() && m_code / 100 == 2;
}

} // namespace vsm::platform
