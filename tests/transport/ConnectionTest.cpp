/*
 * Exercises CConnection over real loopback TCP: the send buffer, synchronous and threaded
 * receiving, reconnecting, the statistics, and a Disconnect from another thread. Linked supplies a
 * connected pair, and RecordingEvents collects the callbacks under a mutex so that the test thread
 * can wait for them. A connection must be connected before SetEventHandler, which starts the
 * receive thread and from then on rules out RecvSync. A handler in use has to outlive its
 * connection, so the tests that install one declare it before the link.
 */
#include "transport/Connection.h"
#include "transport/NetworkPrefs.h"

#include "platform/net/TcpListener.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/transport/HangingListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>

using vsm::platform::TcpListener;
using vsm::platform::TcpSocket;

namespace {

// Records what the connection reports from its receive thread.
class RecordingEvents : public IConnectionEvents {
public:
    bool OnReceive(const uint8_t* bytes, uint32_t length) override {
        std::lock_guard lock(m_mutex);
        // The bytes are copied because the test looks at them later, from its own thread.
        m_received.append(reinterpret_cast<const char*>(bytes), length);
        m_changed.notify_all();
        return true;
    }
    void OnClose(int32_t error) override {
        std::lock_guard lock(m_mutex);
        m_closes.push_back(error);
        m_changed.notify_all();
    }
    bool WaitForClose() {
        std::unique_lock lock(m_mutex);
        // The condition is checked under the lock before waiting, so a close that was reported
        // earlier is not missed. After 10 seconds the result is false and the test fails instead
        // of hanging.
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return !m_closes.empty(); });
    }
    bool WaitForBytes(size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_received.size() >= n; });
    }
    std::vector<int32_t> Closes() {
        // Returns a copy made under the lock, since the receive thread may still add to the
        // original.
        std::lock_guard lock(m_mutex);
        return m_closes;
    }
    std::string Received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_received;
    std::vector<int32_t> m_closes;
};

// A connection to an in-process loopback listener, with the accepted peer.
struct Linked {
    // Port 0 lets the system pick a free port. Connect can succeed before accept is called,
    // because the system completes the handshake and queues the connection. The checks are EXPECTs
    // because an ASSERT returns from the function, which a constructor does not allow.
    Linked() {
        EXPECT_EQ(listener.listenOnLoopback(0, 4), 0);
        EXPECT_EQ(connection.Connect("127.0.0.1", listener.port(), 0), 0);
        peer = listener.accept(5000);
        EXPECT_TRUE(peer.isOpen());
    }
    std::string ReadFromPeer(size_t n) {
        std::string bytes;
        char buffer[16384];
        // TCP may deliver the bytes in any number of pieces. A close, an error or a time-out ends
        // the loop early, and the short result then fails the caller's comparison.
        while (bytes.size() < n) {
            const ssize_t got = peer.receive(buffer, sizeof buffer, 5000);
            if (got <= 0)
                break;
            bytes.append(buffer, size_t(got));
        }
        return bytes;
    }

    // Members are destroyed in reverse order, so the peer closes first while the connection still
    // exists. Its receive thread can therefore report a close during destruction.
    TcpListener listener;
    CConnection connection{"DATA"};
    TcpSocket peer;
};

std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    // The term i / 251 shifts the pattern, so it does not simply repeat every 256 bytes and a lost
    // or repeated block shows.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

} // namespace

TEST(Connection, TheSendBufferLeavesWhenExactlyFull) {
    struct Case {
        uint32_t queued;
        uint32_t sentAtOnce;
        uint32_t keptBuffered;
    };
    // The buffer holds 65536 bytes and is sent as soon as it is full. Of 70000 bytes, 65536 leave
    // and 4464 wait; exactly 65536 leave nothing behind; 3 * 65536 + 1 leave in three fills with
    // one byte kept.
    const Case cases[] = {
        {70000, 65536, 4464}, {65536, 65536, 0}, {100, 0, 100}, {3 * 65536 + 1, 3 * 65536, 1}};
    for (const Case& c : cases) {
        Linked link;
        const std::string bytes = Pattern(c.queued);
        EXPECT_EQ(link.connection.QueueSend(bytes.data(), c.queued), 0);
        EXPECT_EQ(link.connection.GetStats()->GetTotalSent(), c.sentAtOnce) << c.queued;
        EXPECT_EQ(link.connection.GetBuffered(), c.keptBuffered) << c.queued;
        EXPECT_EQ(link.connection.FlushSend(), 0);
        EXPECT_EQ(link.connection.GetBuffered(), 0u);
        EXPECT_EQ(link.ReadFromPeer(c.queued), bytes) << c.queued;
        // A flush with nothing left counts as a bad send.
        EXPECT_EQ(link.connection.GetStats()->GetBadSends(), c.keptBuffered == 0 ? 1u : 0u)
            << c.queued;
    }
}

TEST(Connection, ConnectingTwiceIsRefused) {
    Linked link;
    // The code is the same one that a call on an unconnected object returns. The cast is needed
    // because the constant does not fit a positive int32_t.
    EXPECT_EQ(link.connection.Connect("127.0.0.1", link.listener.port(), 0),
              static_cast<int32_t>(0x84140100));
    EXPECT_TRUE(link.connection.IsConnected());
}

TEST(Connection, NotConnectedSendsAreRefusedAndLogged) {
    ScopedTestLog log;
    CConnection connection("DATA");
    EXPECT_EQ(connection.QueueSend("x", 1), static_cast<int32_t>(0x84140100));
    EXPECT_EQ(connection.FlushSend(), static_cast<int32_t>(0x84140100));
    RecordingEvents events;
    // Returns no error to check, so the refusal is seen only in the log.
    connection.SetEventHandler(&events);
    uint32_t length = 4;
    char buffer[4];
    EXPECT_EQ(connection.RecvSync(buffer, length), static_cast<int32_t>(0x84140100));
    const std::string text = log.Text();
    EXPECT_NE(text.find("Not connected!"), std::string::npos);
    EXPECT_NE(text.find("Must connect before calling SetEventHandler!"), std::string::npos);
}

TEST(Connection, APeerCloseEndsThePeriodWithItsStatistics) {
    ScopedTestLog log;
    RecordingEvents events;
    {
        // The scope destroys the link before the last checks, which shows that destruction does
        // not report the close a second time.
        Linked link;
        link.connection.SetEventHandler(&events);
        link.peer.sendAll("hello", 5, 5000);
        ASSERT_TRUE(events.WaitForBytes(5));
        link.peer.close();
        ASSERT_TRUE(events.WaitForClose());
        EXPECT_FALSE(link.connection.IsConnected());
        // An orderly close by the peer is reported with error 0.
        EXPECT_EQ(events.Closes(), std::vector<int32_t>{0});
        // Writing now only logs.
        EXPECT_EQ(link.connection.QueueSend("x", 1), static_cast<int32_t>(0x84140100));
    }
    EXPECT_EQ(events.Closes().size(), 1u);
    const std::string text = log.Text();
    const char* lines[] = {
        "CONNECTION STATS - DATA",     "Total Bytes Received    : 5",
        "Largest Buffer Received : 5", "Number of  Receives     : 1",
        "Bad  Receives           : 0", "Largest Buffer Sent     : 0",
        "Total Bytes Sent        : 0", "Disconnected OK(DATA), Host:127.0.0.1, Port:",
        "Closing DATAError code = 0",  "Not connected!"};
    size_t at = 0;
    for (const char* line : lines) {
        // Each search starts where the previous line was found, so the lines must appear in the
        // log in this order and not merely somewhere.
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
}

TEST(Connection, ReconnectsAfterThePeerClosed) {
    RecordingEvents events;
    Linked link;
    link.connection.SetEventHandler(&events);
    link.peer.close();
    ASSERT_TRUE(events.WaitForClose());
    // The listener is still open, so the same object can connect to the same port again.
    ASSERT_EQ(link.connection.Connect("127.0.0.1", link.listener.port(), 0), 0);
    TcpSocket second = link.listener.accept(5000);
    ASSERT_TRUE(second.isOpen());
    // The handler is set anew, because the earlier receive period ended with the first connection.
    link.connection.SetEventHandler(&events);
    second.sendAll("again", 5, 5000);
    EXPECT_TRUE(events.WaitForBytes(5));
    EXPECT_EQ(events.Received(), "again");
}

TEST(Connection, RecvSyncReadsUntilTheReceiveThreadRuns) {
    // Outlives the link: the peer's close reaches it while the link goes.
    RecordingEvents events;
    Linked link;
    link.peer.sendAll("abc", 3, 5000);
    char buffer[16];
    // Passes the room in the buffer in and the number of bytes received out: 16 becomes 3. It is
    // set again before the second call for that reason.
    uint32_t length = sizeof buffer;
    EXPECT_EQ(link.connection.RecvSync(buffer, length), 0);
    EXPECT_EQ(std::string(buffer, length), "abc");
    // From here the receive thread reads the socket, so a synchronous read is refused.
    link.connection.SetEventHandler(&events);
    length = sizeof buffer;
    EXPECT_EQ(link.connection.RecvSync(buffer, length), static_cast<int32_t>(0x84140100));
}

TEST(Connection, StatisticsTable) {
    ScopedTestLog log;
    const std::time_t now = 1'700'000'000;
    // The offset is 90061 seconds, which splits into 1 day, 1 hour, 1 minute and 1 second.
    CConnectionStats quiet("DATA", now - (86400 + 3600 + 60 + 1));
    // The good sends give a total of 40, a largest of 30 and a count of 2. The send of 0 and the
    // receive of -1 count only as bad, so the receive totals stay at 0.
    quiet.AddSend(10);
    quiet.AddSend(30);
    quiet.AddSend(0);
    quiet.AddReceive(-1);
    quiet.WriteStats(now);
    // The messages of the entries, after their header.
    std::vector<std::string> messages;
    std::istringstream entries(log.Text());
    const std::string marker = "CConnectionStats::WriteStats, ";
    for (std::string line; std::getline(entries, line);) {
        // Keeps only what follows the marker, so the header in front of each entry does not enter
        // the comparison.
        if (const size_t at = line.find(marker); at != std::string::npos)
            messages.push_back(line.substr(at + marker.size()));
    }
    const std::vector<std::string> expected = {
        "CONNECTION STATS - DATA",
        "Time Connected          : Days: 1, hrs: 1, mins: 1, secs: 1",
        "RECEIVE",
        "Total Bytes Received    : 0",
        "Largest Buffer Received : 0",
        "Number of  Receives     : 0",
        "Bad  Receives           : 1",
        "SEND",
        "Largest Buffer Sent     : 30",
        "Total Bytes Sent        : 40",
        "Number of Sends         : 2",
        "Bad Sends               : 1",
    };
    EXPECT_EQ(messages, expected);
}

TEST(Connection, DisconnectEndsAHangingConnect) {
    HangingListener full;
    if (!full.Hangs())
        GTEST_SKIP() << "the system completes every handshake here";

    GetNetworkPrefs()->m_connectTimeout = 600;
    CConnection connection("DATA");
    // The launch policy matters: a deferred call would never become ready while the loop below
    // polls it.
    auto connecting = std::async(std::launch::async,
                                 [&] { return connection.Connect("127.0.0.1", full.Port(), 0); });
    // Until the connect has begun, a Disconnect has nothing to end.
    for (int tries = 0; tries < 600; ++tries) {
        connection.Disconnect();
        if (connecting.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
            break;
    }
    ASSERT_EQ(connecting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(connecting.get(), static_cast<int32_t>(0x84140100));
    EXPECT_FALSE(connection.IsConnected());
    // The network preferences are shared by the process, so the changed time-out must not reach
    // later tests.
    GetNetworkPrefs()->SetDefaults();
}

TEST(Connection, DisconnectEndsASendThatThePeerStalls) {
    Linked link;
    // Far more than the socket buffers hold: the peer reads nothing, so the
    // send blocks once they are full.
    const std::string bytes(32u << 20, 'x');
    auto sending = std::async(std::launch::async, [&] {
        return link.connection.QueueSend(bytes.data(), uint32_t(bytes.size()));
    });
    // The send has begun once bytes wait at the peer.
    int waiting = 0;
    // FIONREAD gives the number of bytes waiting unread at the peer. The second condition ends the
    // wait if the send returned early.
    vsm::test::Eventually([&] {
        ::ioctl(link.peer.descriptor(), FIONREAD, &waiting);
        return waiting > 0 ||
               sending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    ASSERT_GT(waiting, 0);
    link.connection.Disconnect();
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A send broken off under way has its own code, different from the 0x84140100 of a call made
    // while not connected.
    EXPECT_EQ(sending.get(), static_cast<int32_t>(0x84140104));
    EXPECT_FALSE(link.connection.IsConnected());
    // Nothing more was handed over after the first failed send.
    EXPECT_EQ(link.connection.GetBuffered(), 0u);
}
