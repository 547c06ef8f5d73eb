#include "platform/window/ProcessLink.h"
#include "platform/Clock.h"

#include "platform/Files.h"
#include "platform/OwnedThread.h"
#include "platform/Poll.h"
#include "platform/Random.h"
#include "platform/Thread.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "platform/window/LinkConnection.h"
#include "platform/window/LinkFrame.h"
#include "platform/window/LinkIo.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WaitableEvent.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vsm::platform::processLink {
namespace {

bool readExact(int fd, void* buffer, size_t size) {
    return readFull(fd, buffer, size) == static_cast<ssize_t>(size);
}

bool peerIsSameUser(int fd, int32_t expectedPid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    if (credentials.uid != ::geteuid())
        return false;
    return expectedPid == 0 || credentials.pid == expectedPid;
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void serve(LinkConnection& connection) {
    setCurrentThreadName(kServeThreadName);
    try {
        connection.serve();
    } catch (const std::exception&) {
        // Memory for a request could not be had: only this connection ends.
    }
}

// The process's listening socket and the threads behind it: one accepts, one
// per connection reads its requests (until a window's thread takes them over).
// They run until the link ends, when the process exits or the library holding
// them is unloaded.
class Listener {
public:
    static Listener* instance() {
        static Listener* listener = [] {
            auto* made = new Listener();
            if (!made->start()) {
                delete made;
                return static_cast<Listener*>(nullptr);
            }
            return made;
        }();
        return listener;
    }

    // Empty once the link has ended.
    std::string path() {
        std::lock_guard lock(m_mutex);
        return m_ended ? std::string() : m_path;
    }

    // Stops accepting, ends the connections being served and joins every
    // thread of the link. A request under way gets no answer; its sender sees
    // the link gone, as when a process ends.
    void end() {
        {
            std::lock_guard lock(m_mutex);
            if (m_ended)
                return;
            m_ended = true;
            for (const auto& connection : m_served)
                connection->end();
        }
        m_ending.set();
        m_acceptor.join();
        // Only the accept thread starts servers, and it has ended.
        m_servers.join();
        // Connections never accepted are refused with it.
        m_socket.reset();
        ::unlink(m_path.c_str());
    }

private:
    bool start() {
        try {
            uint32_t salt = 0;
            randomBytes(&salt, sizeof salt);
            char name[48];
            snprintf(name, sizeof name, "/w%d-%08x.sock", static_cast<int>(::getpid()), salt);
            m_path = runtimeFolder() + name;
        } catch (const std::exception&) {
            return false;
        }
        sockaddr_un address;
        if (!fillAddress(m_path, address))
            return false;
        // Non-blocking: a connection that went between poll and accept must
        // not hold the accept thread away from the link's end.
        m_socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!m_socket.valid())
            return false;
        ::unlink(m_path.c_str());
        if (::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_socket.get(), 64) != 0)
            return false;
        try {
            m_acceptor.start([this] { acceptLoop(); });
        } catch (const std::exception&) {
            ::unlink(m_path.c_str());
            return false;
        }
        s_started = this;
        s_startedBy = ::getpid();
        // The socket file goes with a process that ends normally; those of
        // processes that crashed are removed by the next process that listens.
        // A forked child has none of the threads and leaves the parent's file.
        std::atexit([] {
            if (s_started && s_startedBy == ::getpid())
                s_started->end();
        });
        removeStaleSockets();
        return true;
    }

    static void removeStaleSockets() {
        const std::string folder = runtimeFolder();
        std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
        if (!listing)
            return;
        while (const dirent* item = ::readdir(listing.get())) {
            int pid = 0;
            unsigned salt = 0;
            char tail[8] = {};
            if (std::sscanf(item->d_name, "w%d-%8x.%5s", &pid, &salt, tail) == 3 &&
                std::strcmp(tail, "sock") == 0 && pid > 0 &&
                windowDirectory::processStartTime(pid) == 0)
                ::unlink((folder + "/" + item->d_name).c_str());
        }
    }

    // Waits for a connection or the link's end; false once the link ends.
    bool waitForConnection() {
        pollfd entries[2] = {{m_socket.get(), POLLIN, 0}, {m_ending.descriptor(), POLLIN, 0}};
        const auto ready = pollOnce(entries, -1);
        return !ready || (*ready >= 0 && entries[1].revents == 0);
    }

    void acceptLoop() {
        setCurrentThreadName(kListenerThreadName);
        while (waitForConnection()) {
            UniqueFd connection(retryOnInterrupt(
                [&] { return ::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC); }));
            if (!connection.valid()) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The waiting connection stays queued and would fail again at
                    // once: give the process time to free what it lacks.
                    pollfd ending{m_ending.descriptor(), POLLIN, 0};
                    pollOnce(std::span(&ending, 1), 100);
                    continue;
                }
                return;
            }
            // Other users may reach the socket only if the folder's mode was
            // changed; they are refused all the same.
            if (!peerIsSameUser(connection.get(), 0))
                continue;
            std::shared_ptr<LinkConnection> served;
            try {
                served = std::make_shared<LinkConnection>(std::move(connection));
            } catch (const std::exception&) {
                // Out of memory or descriptors: the connection is closed, its
                // sender gets 0.
                continue;
            }
            serveConnection(std::move(served));
        }
    }

    // Accept thread only.
    void serveConnection(std::shared_ptr<LinkConnection> connection) {
        {
            std::lock_guard lock(m_mutex);
            if (m_ended)
                return;
            m_served.push_back(connection);
        }
        try {
            // Threads of connections that ended are joined as further ones start.
            m_servers.start([this, connection]() mutable {
                serve(*connection);
                forget(connection);
                connection.reset();
            });
        } catch (const std::exception&) {
            // No thread to serve it: the connection is closed, its sender gets 0.
            forget(connection);
        }
    }

    void forget(const std::shared_ptr<LinkConnection>& connection) {
        std::lock_guard lock(m_mutex);
        std::erase(m_served, connection);
    }

    std::string m_path;
    UniqueFd m_socket;
    WaitableEvent m_ending;
    OwnedThread m_acceptor;
    OwnedThread m_servers;

    std::mutex m_mutex;
    bool m_ended = false;
    std::vector<std::shared_ptr<LinkConnection>> m_served;

    static Listener* s_started;
    static pid_t s_startedBy;
};

Listener* Listener::s_started = nullptr;
pid_t Listener::s_startedBy = 0;

// Idle connections of this thread, by socket path: one request at a time goes
// over a connection, so a nested send takes another one.
std::unordered_map<std::string, std::vector<UniqueFd>>& idleConnections() {
    thread_local std::unordered_map<std::string, std::vector<UniqueFd>> idle;
    return idle;
}

// Closes the idle connections whose process has ended or dropped them: an idle
// connection is never readable unless its peer hung up. Done before a new
// connection is made, so connections to ended peers do not pile up.
void pruneIdleConnections() {
    auto& idle = idleConnections();
    for (auto it = idle.begin(); it != idle.end();) {
        std::erase_if(it->second, [](const UniqueFd& fd) {
            pollfd entry{fd.get(), POLLIN, 0};
            return ::poll(&entry, 1, 0) != 0;
        });
        it = it->second.empty() ? idle.erase(it) : std::next(it);
    }
}

// With a deadline (not -1) the connection is given up at it: a stopped
// process takes no connection, and once its listener holds all it can keep
// waiting, a blocking connect would wait for as long as it is stopped.
UniqueFd connectTo(const WindowEntry& target, int64_t deadline) {
    sockaddr_un address;
    if (!fillAddress(target.socket, address))
        return {};
    const int nonBlocking = deadline >= 0 ? SOCK_NONBLOCK : 0;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | nonBlocking, 0));
    if (!fd.valid())
        return {};
    while (retryOnInterrupt([&] {
               return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
           }) != 0) {
        if (!nonBlocking || errno != EAGAIN || steadyMilliseconds() >= deadline)
            return {};
        ::poll(nullptr, 0, 1);
    }
    // The exchange itself waits as a blocking connection does.
    if (nonBlocking && ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0)
        return {};
    if (!peerIsSameUser(fd.get(), target.pid))
        return {};
    return fd;
}

enum class Outcome { Answered, NoWindow, Broken, TimedOut };

Outcome exchange(int fd, const Message& message, bool post, MessageResult& result,
                 int64_t deadline) {
    LinkRequest request{kLinkRequestMagic,
                        post ? kLinkPost : kLinkSend,
                        message.window,
                        message.message,
                        static_cast<uint64_t>(message.wParam),
                        static_cast<int64_t>(message.lParam),
                        0,
                        0,
                        0};
    iovec parts[3] = {{&request, sizeof request}, {nullptr, 0}, {nullptr, 0}};
    int count = 1;
    if (message.message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const CopyData*>(message.lParam);
        request.lParam = 0;
        if (copy) {
            request.tag = copy->tag;
            request.dataSize = copy->data ? copy->size : 0;
            request.tailSize = copy->tail ? copy->tailSize : 0;
            // The runs go out as they are, gathered by the one write.
            for (const auto& [bytes, size] :
                 {std::pair{copy->data, request.dataSize}, std::pair{copy->tail, request.tailSize}})
                if (size > 0)
                    parts[count++] = {const_cast<void*>(bytes), static_cast<size_t>(size)};
        }
    }
    if (!writeAll(fd, parts, count))
        return Outcome::Broken;
    // Unanswered in time: the connection goes, with the answer it may get;
    // the message went out, so it is not sent again.
    if (!MessageQueue::current()->waitReadableServingSends(fd, deadline))
        return deadline >= 0 && steadyMilliseconds() >= deadline ? Outcome::TimedOut
                                                                 : Outcome::Broken;
    LinkReply answer{};
    if (!readExact(fd, &answer, sizeof answer) || answer.magic != kLinkReplyMagic)
        return Outcome::Broken;
    if (answer.status != kLinkDelivered)
        return Outcome::NoWindow;
    result = static_cast<MessageResult>(answer.result);
    return Outcome::Answered;
}

} // namespace

std::string listenerPath() {
    Listener* listener = Listener::instance();
    return listener ? listener->path() : std::string();
}

void endLink() {
    if (Listener* listener = Listener::instance())
        listener->end();
}

std::optional<MessageResult> deliver(const WindowEntry& target, const Message& message, bool post,
                                     int64_t deadline) {
    auto known = idleConnections().find(target.socket);
    if (known == idleConnections().end() || known->second.empty())
        pruneIdleConnections();
    auto& idle = idleConnections()[target.socket];
    UniqueFd connection;
    bool reused = false;
    if (!idle.empty()) {
        connection = std::move(idle.back());
        idle.pop_back();
        reused = true;
    } else {
        connection = connectTo(target, deadline);
    }
    if (!connection.valid())
        return std::nullopt;
    MessageResult result = 0;
    Outcome outcome = exchange(connection.get(), message, post, result, deadline);
    if (outcome == Outcome::Broken && reused) {
        // An idle connection may have been closed by the peer meanwhile; one fresh try.
        connection = connectTo(target, deadline);
        if (!connection.valid())
            return std::nullopt;
        outcome = exchange(connection.get(), message, post, result, deadline);
    }
    if (outcome == Outcome::Broken || outcome == Outcome::TimedOut)
        return std::nullopt;
    idleConnections()[target.socket].push_back(std::move(connection));
    if (outcome == Outcome::NoWindow)
        return std::nullopt;
    return result;
}

} // namespace vsm::platform::processLink
