#include "platform/net/TcpSocket.h"
#include "platform/UniqueFd.h"
#include "platform/net/TcpListener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <linux/sockios.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using vsm::platform::TcpListener;
using vsm::platform::TcpSocket;

// A connected pair on loopback: the client's end and the accepted one.
struct LoopbackPair {
    LoopbackPair() {
        EXPECT_EQ(listener.listenOnLoopback(0, 1), 0);
        EXPECT_EQ(client.connect("127.0.0.1", listener.port(), 2000), 0);
        server = listener.accept(2000);
        EXPECT_TRUE(server.isOpen());
    }
    TcpListener listener;
    TcpSocket client;
    TcpSocket server;
};

// Fills the client's path to a peer that reads nothing; the bytes sent.
size_t FillUntilFull(TcpSocket& socket, const std::vector<char>& block) {
    size_t total = 0;
    for (;;) {
        const ssize_t sent = socket.sendSome(block.data(), block.size(), 0);
        if (sent < 0) {
            EXPECT_EQ(sent, -ETIMEDOUT);
            return total;
        }
        total += size_t(sent);
    }
}

// Fixes the client's send buffer and the accepted end's receive buffer. Left to
// itself the system grows both while data flows, the receive buffer up to tens
// of megabytes, so a path drained once may take far more than it held before.
void FixPathBuffers(LoopbackPair& pair, int bytes) {
    ASSERT_EQ(::setsockopt(pair.client.descriptor(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes),
              0);
    ASSERT_EQ(::setsockopt(pair.server.descriptor(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes),
              0);
}

TEST(TcpSocketTest, SendSomeTakesWhatFitsAndWaitsOnlyWhenNothingDoes) {
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(FixPathBuffers(pair, 256 << 10));
    const std::vector<char> block(1 << 20, 'x');
    // A peer that reads nothing: the first sends take what the buffers hold,
    // then nothing fits and a zero time-out ends the wait at once.
    size_t held = FillUntilFull(pair.client, block);
    ASSERT_GT(held, 0u);

    // A stop descriptor that fires ends the wait for room as a cancel.
    vsm::platform::UniqueFd stop(::eventfd(1, EFD_CLOEXEC));
    ASSERT_TRUE(stop.valid());
    // Room the peer's late acknowledgements free is taken first.
    ssize_t stopped = 0;
    while ((stopped = pair.client.sendSome(block.data(), block.size(), 5000, stop.get())) > 0)
        held += size_t(stopped);
    EXPECT_EQ(stopped, -ECANCELED);
    EXPECT_EQ(pair.client.sendAll(block.data(), block.size(), 5000, stop.get()), ECANCELED);

    // Once the peer drained it all, a block larger than both buffers goes
    // out in part rather than waiting for room for all of it.
    std::vector<char> sink(1 << 20);
    for (size_t drained = 0; drained < held;) {
        const ssize_t got = pair.server.receive(sink.data(), sink.size(), 2000);
        ASSERT_GT(got, 0);
        drained += size_t(got);
    }
    const std::vector<char> larger(2 * held + block.size(), 'y');
    const ssize_t partial = pair.client.sendSome(larger.data(), larger.size(), 2000);
    EXPECT_GT(partial, 0);
    EXPECT_LT(size_t(partial), larger.size());
}

// Bytes the socket has accepted but not yet put on the wire.
int Unsent(const TcpSocket& socket) {
    int unsent = -1;
    EXPECT_EQ(::ioctl(socket.descriptor(), SIOCOUTQNSD, &unsent), 0);
    return unsent;
}

// Two pieces sent with more to follow, on a fresh pair: whether the system
// still holds some of them. It may put held bytes out on its own after a
// while (its probe timer), so a slow run can find them gone already.
bool HeldAfterTwoPieces(LoopbackPair& pair, const std::string& piece) {
    constexpr auto kMore = TcpSocket::Pending::MoreFollows;
    EXPECT_EQ(pair.client.sendSome(piece.data(), piece.size(), 2000, -1, kMore), 512);
    EXPECT_EQ(pair.client.sendSome(piece.data(), piece.size(), 2000, -1, kMore), 512);
    return Unsent(pair.client) > 0;
}

// Pieces sent with more to follow may wait for a fuller segment; a flush
// puts them on the wire at once, so that a sender about to stand still leaves
// its peer holding everything it counted as sent.
TEST(TcpSocketTest, PiecesHeldForMoreLeaveOnFlush) {
    const std::string piece(512, 'p');
    // The flush is tested only on a pair that was seen holding bytes; a run
    // that found them gone on their own tries a new pair.
    std::unique_ptr<LoopbackPair> pair;
    for (int attempt = 0; attempt < 100 && !pair; ++attempt) {
        pair = std::make_unique<LoopbackPair>();
        if (!HeldAfterTwoPieces(*pair, piece))
            pair.reset();
    }
    ASSERT_TRUE(pair) << "the system never held a piece sent with more to follow";
    EXPECT_EQ(pair->client.flush(), 0);
    EXPECT_EQ(Unsent(pair->client), 0);
    std::string arrived;
    char buffer[2048];
    while (arrived.size() < 2 * piece.size()) {
        const ssize_t got = pair->server.receive(buffer, sizeof buffer, 2000);
        ASSERT_GT(got, 0);
        arrived.append(buffer, size_t(got));
    }
    EXPECT_EQ(arrived, piece + piece);

    TcpSocket closed;
    EXPECT_EQ(closed.flush(), EBADF);
}

TEST(TcpSocketTest, ReceiveReadsWhatCameAndEndsOnCloseTimeOutOrStop) {
    LoopbackPair pair;
    char buffer[64];
    EXPECT_EQ(pair.server.receive(buffer, sizeof buffer, 0), -ETIMEDOUT);
    vsm::platform::UniqueFd stop(::eventfd(1, EFD_CLOEXEC));
    ASSERT_TRUE(stop.valid());
    EXPECT_EQ(pair.server.receive(buffer, sizeof buffer, 5000, stop.get()), -ECANCELED);

    ASSERT_EQ(pair.client.sendAll("hello", 5, 2000), 0);
    // Bytes that have come are read even with the stop descriptor up.
    ASSERT_EQ(vsm::platform::waitReady(pair.server.descriptor(), POLLIN, 2000, -1), 0);
    ASSERT_EQ(pair.server.receive(buffer, sizeof buffer, 2000, stop.get()), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    pair.client.close();
    EXPECT_EQ(pair.server.receive(buffer, sizeof buffer, 2000), 0);

    TcpSocket closed;
    EXPECT_EQ(closed.receive(buffer, sizeof buffer, 0), -EBADF);
    EXPECT_EQ(closed.sendSome(buffer, sizeof buffer, 0), -EBADF);
    EXPECT_EQ(closed.sendAll(buffer, sizeof buffer, 0), EBADF);
}

} // namespace
