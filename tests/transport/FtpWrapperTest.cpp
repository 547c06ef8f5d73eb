#include "transport/FtpWrapper.h"
#include "foundation/ErrorCodes.h"
#include "platform/ftp/FtpClient.h"
#include "platform/ftp/FtpReply.h"
#include "platform/net/TcpListener.h"
#include "platform/window/WaitableEvent.h"
#include "tests/support/BlockedWaits.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTestLog.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorConnection.h"
#include "transport/FtpFailure.h"
#include "transport/NetworkPrefs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using vsm::platform::TcpListener;
using vsm::platform::TcpSocket;

constexpr int kPeerWaitMs = 3000;

// The server's side of one control connection, driven by a test's script on
// the peer's thread.
class PeerSession {
public:
    explicit PeerSession(TcpSocket socket) : m_socket(std::move(socket)) {}

    void Send(const std::string& raw) { m_socket.sendAll(raw.data(), raw.size(), kPeerWaitMs); }
    // False once the client is gone.
    bool TrySend(const std::string& raw) {
        return m_socket.sendAll(raw.data(), raw.size(), kPeerWaitMs) == 0;
    }
    // The next command line without CR LF; empty when the client closed.
    std::string ReadLine() {
        for (;;) {
            const size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 2);
                lines.push_back(line);
                return line;
            }
            char chunk[512];
            const ssize_t got = m_socket.receive(chunk, sizeof chunk, kPeerWaitMs);
            if (got <= 0)
                return std::string();
            m_pending.append(chunk, static_cast<size_t>(got));
        }
    }
    // Answers PASV with a data port of our own, naming the host given.
    void AnswerPasv(const std::string& namedHost = "127,0,0,1") {
        m_data.listenOnLoopback(0, 1);
        const uint16_t port = m_data.port();
        Send("227 Entering Passive Mode (" + namedHost + "," + std::to_string(port / 256) + "," +
             std::to_string(port % 256) + ")\r\n");
    }
    TcpSocket AcceptData() { return m_data.accept(kPeerWaitMs); }
    void Close() { m_socket.close(); }
    // Waits until the client's side has taken in everything sent: the bytes
    // are then the client's to read, before it takes its next step.
    bool AwaitDelivery() {
        return vsm::test::Eventually([&] {
            int unacknowledged = 0;
            return ::ioctl(m_socket.descriptor(), SIOCOUTQ, &unacknowledged) == 0 &&
                   unacknowledged == 0;
        });
    }
    // True when the client closes the connection within the peer's wait,
    // sending nothing more.
    bool ClientCloses() {
        char byte;
        return m_pending.empty() && m_socket.receive(&byte, 1, kPeerWaitMs) == 0;
    }

    std::vector<std::string> lines;

private:
    TcpSocket m_socket;
    TcpListener m_data;
    std::string m_pending;
};

// A media peer on loopback that runs one script for the first connection and
// then keeps the connection open until the test ends.
class ScriptedPeer {
public:
    using Script = std::function<void(PeerSession&)>;

    explicit ScriptedPeer(Script script) {
        m_listener.listenOnLoopback(0, 1);
        m_thread = std::thread([this, script] {
            TcpSocket socket = m_listener.accept(kPeerWaitMs);
            if (!socket.isOpen())
                return;
            PeerSession session(std::move(socket));
            script(session);
            m_lines.set_value(session.lines);
            // Hold the connection until the client is done with it.
            while (!session.ReadLine().empty()) {
            }
        });
    }
    ~ScriptedPeer() { m_thread.join(); }
    uint16_t Port() const { return m_listener.port(); }
    // The command lines the script read.
    std::vector<std::string> Lines() { return m_lines.get_future().get(); }

private:
    TcpListener m_listener;
    std::promise<std::vector<std::string>> m_lines;
    std::thread m_thread;
};

// The greeting and the ticket logon most scripts start with.
void Admit(PeerSession& peer) {
    peer.Send("220 mediad ready\r\n");
    peer.ReadLine();
    peer.Send("230 welcome\r\n");
}

std::string FailureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const CFtpFailure& failure) {
        return failure.what();
    } catch (const CFtpBareFailure&) {
        return "(bare)";
    }
    return "(none)";
}

// One retrieval of "abc", from an offset when REST comes first.
void ServeAbc(PeerSession& session) {
    Admit(session);
    session.ReadLine();
    session.AnswerPasv();
    TcpSocket data = session.AcceptData();
    if (session.ReadLine().rfind("REST ", 0) == 0) {
        session.Send("350 restarting\r\n");
        session.ReadLine();
    }
    session.Send("150 sending\r\n");
    data.sendAll("abc", 3, kPeerWaitMs);
    data.close();
    session.Send("226 done\r\n");
}

// The bytes of a retrieval up to the end of its data connection.
std::string ReceiveAll(CFtpWrapper& ftp) {
    char bytes[8];
    size_t total = 0;
    while (const size_t got = ftp.RcvChunk(bytes + total, sizeof bytes - total))
        total += got;
    return std::string(bytes, total);
}

class FtpWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_prefs = GetNetworkPrefs();
        m_savedRspTimeout = m_prefs->m_mediadRspTimeout.load();
        m_prefs->m_mediadRspTimeout = 2;
    }
    void TearDown() override { m_prefs->m_mediadRspTimeout = m_savedRspTimeout; }

    std::shared_ptr<CNetworkPrefs> m_prefs;
    uint32_t m_savedRspTimeout = 0;
};

struct LogonCase {
    const char* name;
    std::string greeting;  // sent before the ticket arrives
    std::string answer;    // sent after it
    const char* failure;   // "(none)" when Connect passes
    const char* lastReply; // m_strReply afterwards
};

TEST_F(FtpWrapperTest, LogonAcceptsClassTwoAndThreeAndRefusesTheRest) {
    const std::string longLine(40000, 'x');
    const LogonCase cases[] = {
        {"class 2", "220 hi\r\n", "230 in\r\n", "(none)", "230 in"},
        {"class 3", "220 hi\r\n", "331 more\r\n", "(none)", "331 more"},
        {"class 5", "220 hi\r\n", "530 who\r\n",
         "Premission to login denied by mediad.  No authentication ticket found.", "530 who"},
        {"greeting of class 4", "421 busy\r\n", "", "Mediad is acting funny.  no logon statistics.",
         "421 busy"},
        {"logon answered before the ticket", "220 hi\r\n230 in\r\n", "",
         "Mediad is acting funny.  no logon statistics.", "230 in"},
        {"multi-line greeting skips another code", "220-one\r\n221 other\r\n220-two\r\n220 end\r\n",
         "230 in\r\n", "(none)", "230 in"},
        {"a bare line is no answer", "220 hi\r\n", "\r\n",
         "Premission to login denied by mediad.  No authentication ticket found.", ""},
        {"a 40,000-byte line fails the reply", "220 " + longLine + "\r\n", "230 in\r\n",
         "super dawg!", ""},
    };
    for (const LogonCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](PeerSession& session) {
            session.Send(c.greeting);
            if (!c.answer.empty()) {
                session.ReadLine();
                session.Send(c.answer);
            }
        });
        CFtpWrapper ftp;
        EXPECT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t1ck3t", peer.Port()); }), c.failure);
        EXPECT_EQ(ftp.GetReply(), c.lastReply);
        ftp.ForcefulDisconnect();
    }
}

TEST_F(FtpWrapperTest, RepliesSplitOrJoinedInPacketsReadTheSame) {
    // A retrieval's preliminary reply and its completion in one packet: the
    // completion stays buffered for the close.
    {
        ScriptedPeer peer([](PeerSession& session) {
            Admit(session);
            session.ReadLine();
            session.AnswerPasv();
            TcpSocket data = session.AcceptData();
            session.ReadLine();
            data.sendAll("abc", 3, kPeerWaitMs);
            data.close();
            session.Send("150 sending\r\n226 done\r\n");
        });
        CFtpWrapper ftp;
        ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
        ASSERT_EQ(FailureText([&] { ftp.SendRETR("take", 0); }), "(none)");
        EXPECT_EQ(ReceiveAll(ftp), "abc");
        EXPECT_EQ(ftp.CloseRemoteFile(), 0);
    }
    // CR and LF in separate packets, and a reply split inside a word: each
    // rest is sent once the reader has taken what came and waits again.
    {
        vsm::test::BlockedWaits blockedWaits;
        const std::thread::id reader = std::this_thread::get_id();
        const auto readerWaits = [&](size_t count) {
            return vsm::test::Eventually([&] {
                return blockedWaits.Count([&](const vsm::test::BlockedWait& wait) {
                    return wait.thread == reader && wait.events == POLLIN;
                }) >= count;
            });
        };
        ScriptedPeer peer([&](PeerSession& session) {
            session.Send("220 hi\r");
            // The greeting's first wait, then the one after the CR.
            EXPECT_TRUE(readerWaits(2));
            session.Send("\n");
            session.ReadLine();
            session.Send("230 i");
            // The reply's first wait, then the one after "230 i".
            EXPECT_TRUE(readerWaits(4));
            session.Send("n\r\n");
        });
        CFtpWrapper ftp;
        EXPECT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
        EXPECT_EQ(ftp.GetReply(), "230 in");
    }
}

TEST_F(FtpWrapperTest, MalformedOrMissingRepliesFail) {
    struct Case {
        const char* name;
        std::string greeting;
        const char* failure;
    } const cases[] = {
        {"line feed alone", "220 hi\n", "double dawg!"},
        {"peer closes mid-line", "220 h", "super dawg!"},
        {"silence past the time-out", "", "(bare)"},
    };
    m_prefs->m_mediadRspTimeout = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](PeerSession& session) {
            if (!c.greeting.empty())
                session.Send(c.greeting);
            if (std::string(c.name) == "peer closes mid-line")
                session.Close();
        });
        CFtpWrapper ftp;
        EXPECT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), c.failure);
    }
}

TEST_F(FtpWrapperTest, AReplyLineThatNeverEndsFailsWithinTheReplyTimeOut) {
    struct Case {
        const char* name;
        size_t pieceSize; // bytes per send, none of them a line feed
        int pauseMs;      // between sends
        const char* failure;
    } const cases[] = {
        {"past the line buffer", 4096, 0, "super dawg!"},
        {"dribbled past the time-out", 1, 200, "(bare)"},
    };
    m_prefs->m_mediadRspTimeout = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer sends until the client goes away: a reader that never
        // gave up would hang the case.
        ScriptedPeer peer([&](PeerSession& session) {
            const std::string piece(c.pieceSize, 'x');
            // The pause between pieces is the behaviour under test: a peer
            // that dribbles, each piece well within the time-out, must still
            // meet the reply time-out.
            while (session.TrySend(piece))
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        });
        CFtpWrapper ftp;
        EXPECT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), c.failure);
        ftp.ForcefulDisconnect();
    }
}

// Each line of a reply comes well within the reply time-out, but the line
// that would end the reply never does: the time-out bounds the whole reply.
TEST_F(FtpWrapperTest, AMultiLineReplyWithoutItsLastLineFailsWithinTheReplyTimeOut) {
    m_prefs->m_mediadRspTimeout = 1;
    // Lines enough for ten times the time-out; a client still reading when
    // they run out has waited for the reply far past it.
    constexpr int kLines = 100;
    bool clientLeftFirst = false;
    ScriptedPeer peer([&](PeerSession& session) {
        session.Send("220-welcome\r\n");
        for (int i = 0; i < kLines && !clientLeftFirst; ++i) {
            // The pause is the behaviour under test: a peer that keeps the
            // reply alive line by line must still meet its time-out.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            clientLeftFirst = !session.TrySend("220-still here\r\n");
        }
    });
    CFtpWrapper ftp;
    EXPECT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(bare)");
    ftp.ForcefulDisconnect();
    peer.Lines();
    EXPECT_TRUE(clientLeftFirst);
}

// A server that stops answering at any command: each step fails with the
// socket layer's time-out, never waits on.
TEST_F(FtpWrapperTest, AWithheldReplyFailsItsStepWithinTheReplyTimeOut) {
    struct Case {
        const char* silentAt; // the first command left unanswered
        bool store;
    } const cases[] = {
        {"VSML", true}, {"PASV", true}, {"STOR", true}, {"REST", false}, {"RETR", false},
    };
    m_prefs->m_mediadRspTimeout = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silentAt);
        ScriptedPeer peer([&](PeerSession& session) {
            session.Send("220 hi\r\n");
            for (std::string line; !(line = session.ReadLine()).empty();) {
                const std::string verb = line.substr(0, 4);
                if (verb == c.silentAt)
                    return;
                if (verb == "PASV")
                    session.AnswerPasv();
                else
                    session.Send(verb == "VSML"   ? "230 in\r\n"
                                 : verb == "REST" ? "350 from there\r\n"
                                                  : "150 go\r\n");
            }
        });
        CFtpWrapper ftp;
        EXPECT_EQ(FailureText([&] {
                      ftp.Connect("127.0.0.1", "t", peer.Port());
                      if (c.store)
                          ftp.SendSTOR("take");
                      else
                          ftp.SendRETR("take", 10);
                  }),
                  "(bare)");
        ftp.ForcefulDisconnect();
    }
}

TEST_F(FtpWrapperTest, CancelEndsAWaitForAReply) {
    // Only the cancel can end a wait this long.
    m_prefs->m_mediadRspTimeout = 3600;
    std::promise<void> pasvRead;
    ScriptedPeer peer([&](PeerSession& session) {
        Admit(session);
        // PASV is never answered.
        session.ReadLine();
        pasvRead.set_value();
        session.ReadLine();
    });
    CFtpWrapper ftp;
    ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
    std::thread canceller([&] {
        // Once PASV is out, the client waits for its reply.
        pasvRead.get_future().wait();
        ftp.CancelTransfer();
    });
    EXPECT_EQ(FailureText([&] { ftp.SendSTOR("f"); }), "Transfer cancelled");
    canceller.join();
    ftp.ForcefulDisconnect();
}

TEST_F(FtpWrapperTest, ATicketOrNameWithALineBreakIsNeverSent) {
    ScriptedPeer peer([](PeerSession& session) {
        Admit(session);
        session.ReadLine();
        session.AnswerPasv();
        TcpSocket data = session.AcceptData();
        // The next line the client sends after the refused STOR.
        session.ReadLine();
    });
    CFtpWrapper ftp;
    ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
    EXPECT_EQ(FailureText([&] { ftp.SendSTOR("a\r\nDELE b"); }), "Couldn't send STOR");
    ftp.Disconnect();
    EXPECT_EQ(peer.Lines(), (std::vector<std::string>{"VSML t", "PASV", "QUIT"}));

    ScriptedPeer refused([](PeerSession& session) { session.Send("220 hi\r\n"); });
    CFtpWrapper second;
    EXPECT_EQ(
        FailureText([&] { second.Connect("127.0.0.1", std::string("ab\0cd", 5), refused.Port()); }),
        "Couldn't send authentication");
}

TEST_F(FtpWrapperTest, PassiveRepliesThatCannotBeFollowedFailTheTransfer) {
    // A port nobody listens on any more.
    std::string refusing;
    {
        TcpListener closed;
        ASSERT_EQ(closed.listenOnLoopback(0, 1), 0);
        refusing = "227 (127,0,0,1," + std::to_string(closed.port() / 256) + "," +
                   std::to_string(closed.port() % 256) + ")\r\n";
    }
    struct Case {
        std::string reply;
        bool store;
        const char* failure;
    } const cases[] = {
        {"227 Entering Passive Mode 127,0,0,1,4,1\r\n", true, "Couldn't create data connection."},
        {"227 Entering Passive Mode 127,0,0,1,4,1\r\n", false, "Couldn't create data connection"},
        {"227 (127,0,0,1,256,1)\r\n", true, "Couldn't create data connection."},
        {"227 (127,0,0,1,0,0)\r\n", true, "Couldn't create data connection."},
        {"502 no passive\r\n", true, "Couldn't create data connection."},
        {refusing, true, "(bare)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedPeer peer([&](PeerSession& session) {
            Admit(session);
            session.ReadLine();
            session.Send(c.reply);
        });
        CFtpWrapper ftp;
        ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
        EXPECT_EQ(FailureText([&] {
                      if (c.store)
                          ftp.SendSTOR("f");
                      else
                          ftp.SendAPPE("f");
                  }),
                  c.failure);
        EXPECT_FALSE(ftp.HasDataSocket());
        ftp.ForcefulDisconnect();
    }
}

TEST_F(FtpWrapperTest, DataGoesToTheControlPeerWhateverPasvNames) {
    ScriptedPeer peer([](PeerSession& session) {
        Admit(session);
        session.ReadLine();
        session.AnswerPasv("127,0,0,2");
        TcpSocket data = session.AcceptData();
        session.ReadLine();
        session.Send("150 go\r\n");
        char bytes[5] = {};
        data.receive(bytes, sizeof bytes, kPeerWaitMs);
        data.close();
        session.Send("226 stored\r\n");
    });
    CFtpWrapper ftp;
    ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
    ASSERT_EQ(FailureText([&] { ftp.SendSTOR("take"); }), "(none)");
    EXPECT_EQ(ftp.SendChunk("hello", 5), 5u);
    EXPECT_EQ(ftp.CloseRemoteFile(), 0);
    EXPECT_FALSE(ftp.HasDataSocket());
    EXPECT_EQ(peer.Lines(), (std::vector<std::string>{"VSML t", "PASV", "STOR take"}));
}

TEST_F(FtpWrapperTest, RetrieveSendsRestOnlyFromANonZeroOffset) {
    for (const int64_t offset : {int64_t(0), int64_t(4096), int64_t(5) << 32}) {
        SCOPED_TRACE(offset);
        ScriptedPeer peer(ServeAbc);
        CFtpWrapper ftp;
        ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
        EXPECT_EQ(ftp.SendRETR("take", offset), 0);
        EXPECT_EQ(ReceiveAll(ftp), "abc");
        EXPECT_EQ(ftp.CloseRemoteFile(), 0);
        std::vector<std::string> expected{"VSML t", "PASV"};
        if (offset != 0)
            expected.push_back("REST " + std::to_string(offset));
        expected.push_back("RETR take");
        EXPECT_EQ(peer.Lines(), expected);
    }
}

TEST_F(FtpWrapperTest, ACompletionOfClassFourFailsTheClose) {
    ScopedTestLog log;
    ScriptedPeer peer([](PeerSession& session) {
        Admit(session);
        session.ReadLine();
        session.AnswerPasv();
        TcpSocket data = session.AcceptData();
        session.ReadLine();
        session.Send("150 go\r\n");
        data.close();
        session.Send("451 disk full\r\n");
    });
    CFtpWrapper ftp;
    ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
    ASSERT_EQ(FailureText([&] { ftp.SendSTOR("take"); }), "(none)");
    EXPECT_EQ(ftp.CloseRemoteFile(), VSM_E_UNKNOWN);
    EXPECT_NE(log.Text().find("Close RemoteFile failed.  m_fc is 4"), std::string::npos);
}

// A keep-alive goes out while a file is stored. Some servers answer it (200,
// or 500 for a command they do not know), the media server does not; either
// way the completion is read as the store's own reply, before or after the
// keep-alive's answer, and the next transfer reads its own replies.
TEST_F(FtpWrapperTest, AKeepAliveAnswerIsNeverTakenForAnotherReply) {
    struct Case {
        const char* name;
        std::string loveAnswer; // empty: none
        bool answerAfterCompletion;
        std::string completion;
        int32_t closed;
    } const cases[] = {
        {"unanswered, stored", "", false, "226 stored\r\n", 0},
        {"unanswered, refused", "", false, "451 refused\r\n", VSM_E_UNKNOWN},
        {"answered, stored", "200 ok\r\n", false, "226 stored\r\n", 0},
        {"answered, refused", "200 ok\r\n", false, "451 refused\r\n", VSM_E_UNKNOWN},
        {"not understood, refused", "500 LOVE not understood\r\n", false, "451 refused\r\n",
         VSM_E_UNKNOWN},
        {"answered after the completion", "200 ok\r\n", true, "226 stored\r\n", 0},
        {"multi-line answer, refused", "200-ok\r\n200 ok\r\n", false, "451 refused\r\n",
         VSM_E_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](PeerSession& session) {
            Admit(session);
            for (const char* name : {"take", "next"}) {
                session.ReadLine();
                session.AnswerPasv();
                TcpSocket data = session.AcceptData();
                session.ReadLine();
                session.Send("150 go\r\n");
                const bool first = std::string(name) == "take";
                if (first && session.ReadLine() == "LOVE" && !c.answerAfterCompletion)
                    session.Send(c.loveAnswer);
                char bytes[64];
                while (data.receive(bytes, sizeof bytes, kPeerWaitMs) > 0) {
                }
                session.Send(first ? c.completion : "226 stored\r\n");
                if (first && c.answerAfterCompletion)
                    session.Send(c.loveAnswer);
            }
        });
        CFtpWrapper ftp;
        ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
        ASSERT_EQ(FailureText([&] { ftp.SendSTOR("take"); }), "(none)");
        EXPECT_EQ(ftp.SendChunk("hello ", 6), 6u);
        ftp.SendLove();
        EXPECT_EQ(ftp.SendChunk("world", 5), 5u);
        EXPECT_EQ(ftp.CloseRemoteFile(), c.closed);
        ASSERT_EQ(FailureText([&] { ftp.SendSTOR("next"); }), "(none)");
        EXPECT_EQ(ftp.SendChunk("more", 4), 4u);
        EXPECT_EQ(ftp.CloseRemoteFile(), 0);
        ftp.Disconnect();
        EXPECT_EQ(peer.Lines(), (std::vector<std::string>{"VSML t", "PASV", "STOR take", "LOVE",
                                                          "PASV", "STOR next"}));
    }
}

// A server out of turn: a reply that comes before its command, a second
// reply to one command, a keep-alive answered twice or with a transfer's code.
// Whatever it says, a store it refuses in the end is never taken as stored,
// and an answer to a command not yet sent never stands for that command's.
TEST_F(FtpWrapperTest, AReplyOutOfTurnNeverStandsForAnother) {
    struct Case {
        const char* name;
        std::string storReply;  // to STOR
        std::string loveAnswer; // once the keep-alive is read
        std::string completion; // once the data connection is closed
    } const cases[] = {
        {"a completion before the data ends", "150 go\r\n226 early\r\n", "", "451 refused\r\n"},
        {"a keep-alive answered twice", "150 go\r\n", "200 ok\r\n200 ok\r\n", "451 refused\r\n"},
        {"a keep-alive answered with a transfer's code", "150 go\r\n", "250 ok\r\n",
         "451 refused\r\n"},
        {"two late keep-alive answers ahead of the refusal", "150 go\r\n", "",
         "200 ok\r\n200 ok\r\n451 refused\r\n"},
        {"a completion contradicted at once", "150 go\r\n", "", "226 stored\r\n451 refused\r\n"},
        {"a preliminary reply and nothing after it", "150 go\r\n", "", ""},
    };
    m_prefs->m_mediadRspTimeout = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> loveAnswered;
        ScriptedPeer peer([&](PeerSession& session) {
            Admit(session);
            session.ReadLine();
            session.AnswerPasv();
            TcpSocket data = session.AcceptData();
            session.ReadLine();
            session.Send(c.storReply);
            if (session.ReadLine() == "LOVE")
                session.Send(c.loveAnswer);
            EXPECT_TRUE(session.AwaitDelivery());
            loveAnswered.set_value();
            char bytes[64];
            while (data.receive(bytes, sizeof bytes, kPeerWaitMs) > 0) {
            }
            session.Send(c.completion);
        });
        CFtpWrapper ftp;
        bool stored = false;
        const std::string failure = FailureText([&] {
            ftp.Connect("127.0.0.1", "t", peer.Port());
            ftp.SendSTOR("take");
            ftp.SendChunk("hello ", 6);
            ftp.SendLove();
            // Whatever the server says before the file is whole has come.
            loveAnswered.get_future().wait();
            ftp.SendChunk("world", 5);
            stored = ftp.CloseRemoteFile() == 0;
        });
        EXPECT_FALSE(stored) << failure;
        ftp.ForcefulDisconnect();
    }
}

TEST_F(FtpWrapperTest, CancelWakesABlockedDataWaitFromAnotherThread) {
    // A wait the cancel missed ends in a time-out, whose failure reads
    // otherwise, within the test's bound.
    m_prefs->m_rcvTimeout = 5;
    ScriptedPeer peer([](PeerSession& session) {
        Admit(session);
        session.ReadLine();
        session.AnswerPasv();
        TcpSocket data = session.AcceptData();
        session.ReadLine();
        session.Send("150 sending\r\n");
        // Stalls: no data, until the client gives up.
        session.ReadLine();
    });
    CFtpWrapper ftp;
    ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
    ASSERT_EQ(ftp.SendRETR("take", 0), 0);
    vsm::test::BlockedWaits blocked;
    const std::thread::id receiver = std::this_thread::get_id();
    std::thread canceller([&] {
        // The cancel should find the receive already blocked in its wait on
        // the data (a cancel before it would end it just the same).
        EXPECT_TRUE(blocked.WaitFor([&](const vsm::test::BlockedWait& wait) {
            return wait.thread == receiver && wait.events == POLLIN && wait.peerPort != peer.Port();
        }));
        ftp.CancelTransfer();
    });
    char byte;
    EXPECT_EQ(FailureText([&] { ftp.RcvChunk(&byte, 1); }), "Transfer cancelled");
    canceller.join();
    m_prefs->m_rcvTimeout = 480;
    ftp.Disconnect();
}

// A cancel ends the transfer it met; the next transfer on the same client runs.
TEST_F(FtpWrapperTest, TheTransferAfterACancelRuns) {
    ScriptedPeer peer(ServeAbc);
    CFtpWrapper ftp;
    ASSERT_EQ(FailureText([&] { ftp.Connect("127.0.0.1", "t", peer.Port()); }), "(none)");
    ftp.CancelTransfer();
    ASSERT_EQ(FailureText([&] { ftp.SendRETR("take", 0); }), "(none)");
    EXPECT_EQ(ReceiveAll(ftp), "abc");
    EXPECT_EQ(ftp.CloseRemoteFile(), 0);
}

TEST_F(FtpWrapperTest, DisconnectWithoutAConnectionRaisesNothing) {
    CFtpWrapper ftp;
    ftp.Disconnect();
    ftp.ForcefulDisconnect();
    EXPECT_FALSE(ftp.HasControlSocket());
    EXPECT_FALSE(ftp.HasDataSocket());
    EXPECT_EQ(ftp.CloseRemoteFile(), VSM_E_UNKNOWN);
    EXPECT_EQ(FailureText([&] { ftp.SendChunk("x", 1); }),
              "Socket exception in CFtpWrapper::SendChunk");
    EXPECT_EQ(FailureText([&] { ftp.SendLove(); }), "Caught exception sending LOVE to mediad");
}

// The cache-mirror client against a scripted FTP server.
class MirrorClientTest : public ::testing::Test {
protected:
    static constexpr int kTimeoutMs = 30000;
};

// A connection to the client's PORT address, from the given local address.
TcpSocket ConnectFrom(const std::string& source, const std::string& portLine) {
    unsigned h1, h2, h3, h4, p1, p2;
    if (std::sscanf(portLine.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
        return TcpSocket();
    vsm::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(p1 * 256 + p2));
    target.sin_addr.s_addr = htonl((h1 << 24) | (h2 << 16) | (h3 << 8) | h4);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
        return TcpSocket();
    return TcpSocket(std::move(fd));
}

TEST_F(MirrorClientTest, ADataConnectionFromAnotherHostIsRefused) {
    ScriptedPeer peer([](PeerSession& session) {
        session.Send("220 hi\r\n");
        const std::string port = session.ReadLine();
        session.Send("200 ok\r\n");
        session.ReadLine();
        session.Send("150 go\r\n");
        // Another host reaches the client's port first.
        TcpSocket intruder = ConnectFrom("127.0.0.2", port);
        intruder.sendAll("evil", 4, kPeerWaitMs);
        intruder.close();
        TcpSocket data = ConnectFrom("127.0.0.1", port);
        data.sendAll("good", 4, kPeerWaitMs);
        data.close();
        session.Send("226 done\r\n");
    });
    vsm::platform::FtpClient client;
    ASSERT_EQ(client.connect("127.0.0.1", peer.Port(), kTimeoutMs), 0);
    ASSERT_TRUE(client.beginRetrieve("take", 0));
    std::string received;
    char bytes[16];
    for (ssize_t got; (got = client.receiveData(bytes, sizeof bytes)) > 0;)
        received.append(bytes, static_cast<size_t>(got));
    EXPECT_EQ(received, "good");
    EXPECT_TRUE(client.endTransfer());
    client.quit();
}

TEST_F(MirrorClientTest, CancelAndTheTimeOutEndEveryWaitForAReply) {
    struct Case {
        const char* name;
        std::string reply;   // sent to USER
        std::string dribble; // then sent every 100 ms until the client goes
        bool cancel;
    } const cases[] = {
        {"a stalled reply, cancelled", "", "", true},
        {"a line dribbled past the time-out", "", "x", false},
        {"a multi-line reply whose last line never comes", "331-more\r\n", "331-more\r\n", false},
        {"a multi-line reply ended by another code", "331-more\r\n", "230 in\r\n", false},
        {"a line past the buffer", std::string(40000, 'x'), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> asked;
        ScriptedPeer peer([&](PeerSession& session) {
            session.Send("220 hi\r\n");
            session.ReadLine();
            session.TrySend(c.reply);
            asked.set_value();
            // A dribbling peer, deliberately slow: the reply's time-out must
            // end the wait although bytes keep arriving, until the client goes.
            while (!c.dribble.empty() && session.TrySend(c.dribble))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            session.ReadLine();
        });
        vsm::platform::WaitableEvent cancel;
        vsm::platform::FtpClient client;
        client.setStopDescriptor(cancel.descriptor());
        ASSERT_EQ(client.connect("127.0.0.1", peer.Port(), kTimeoutMs), 0);
        // Only a dribbling reply may meet the time-out; the others wait an
        // hour, so a client that missed the cancel or the full buffer hangs.
        client.setTimeout(c.dribble.empty() ? 3600 * 1000 : 500);
        std::thread canceller([&] {
            asked.get_future().wait();
            if (c.cancel)
                cancel.set();
        });
        EXPECT_FALSE(client.login("ann", "secret"));
        canceller.join();
        client.quit();
    }
}

// The mirror out of turn: a completion that comes before the stored data
// ends, or one contradicted at once, never makes the store a success, and an
// answer that comes after the client gave up on it is never read as the next
// command's.
TEST_F(MirrorClientTest, AReplyOutOfTurnNeverStandsForAnother) {
    struct Case {
        const char* name;
        std::string storReply;
        std::string completion; // once the data connection is closed
    } const cases[] = {
        {"a completion before the data ends", "150 go\r\n226 early\r\n", "451 refused\r\n"},
        {"a completion contradicted at once", "150 go\r\n", "226 stored\r\n451 refused\r\n"},
        {"a preliminary reply and nothing after it", "150 go\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> answered;
        ScriptedPeer peer([&](PeerSession& session) {
            session.Send("220 hi\r\n");
            const std::string port = session.ReadLine();
            session.Send("200 ok\r\n");
            session.ReadLine();
            TcpSocket data = ConnectFrom("127.0.0.1", port);
            session.Send(c.storReply);
            EXPECT_TRUE(session.AwaitDelivery());
            answered.set_value();
            char bytes[64];
            while (data.receive(bytes, sizeof bytes, kPeerWaitMs) > 0) {
            }
            session.Send(c.completion);
        });
        vsm::platform::FtpClient client;
        ASSERT_EQ(client.connect("127.0.0.1", peer.Port(), kTimeoutMs), 0);
        client.setTimeout(1000);
        ASSERT_TRUE(client.beginStore("take", false));
        // Whatever the mirror says before the file is whole has come.
        answered.get_future().wait();
        EXPECT_EQ(client.sendData("hello", 5), 5);
        EXPECT_FALSE(client.endTransfer());
        client.quit();
    }

    // The answer to MKD, or its final answer after a preliminary one, comes
    // once the client has moved on.
    for (const std::string first : {"", "150 wait\r\n"}) {
        SCOPED_TRACE(first);
        ScriptedPeer late([&](PeerSession& session) {
            session.Send("220 hi\r\n");
            session.ReadLine();
            session.TrySend(first);
            session.ReadLine();
            session.TrySend("257 created\r\n");
        });
        vsm::platform::FtpClient client;
        ASSERT_EQ(client.connect("127.0.0.1", late.Port(), kTimeoutMs), 0);
        client.setTimeout(500);
        EXPECT_NE(client.command("MKD /a") / 100, 2);
        EXPECT_NE(client.command("CWD /a") / 100, 2);
        client.quit();
    }
}

// A mirror that never answers QUIT holds no disconnect: nothing is read
// after it.
TEST_F(MirrorClientTest, QuitWaitsForNoReply) {
    bool closedUnanswered = false;
    ScriptedPeer peer([&](PeerSession& session) {
        session.Send("220 hi\r\n");
        session.ReadLine();
        closedUnanswered = session.ClientCloses();
        // Lets a client that waits for the answer go on.
        session.TrySend("221 bye\r\n");
    });
    vsm::platform::FtpClient client;
    ASSERT_EQ(client.connect("127.0.0.1", peer.Port(), kTimeoutMs), 0);
    client.quit();
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(peer.Lines(), std::vector<std::string>{"QUIT"});
    EXPECT_TRUE(closedUnanswered);
}

// A server that refuses the MKD of a folder in words other than "File
// exists", as vsftpd does for one that exists: entering the folder decides.
TEST_F(MirrorClientTest, AFolderRefusedInOtherWordsIsEnteredWhenItExists) {
    struct Case {
        const char* name;
        const char* cwdAnswer;
        int32_t connected;
        std::vector<std::string> lines;
    } const cases[] = {
        {"the folder exists",
         "250 Directory successfully changed.\r\n",
         0,
         {"USER ann", "PASS pw", "TYPE I", "MKD /Song", "MKD /Song/Mix", "CWD /Song/Mix",
          "CWD /Song/Mix"}},
        {"the folder is missing",
         "550 Failed to change directory.\r\n",
         VSM_E_FTP_TRANSACTION,
         {"USER ann", "PASS pw", "TYPE I", "MKD /Song", "MKD /Song/Mix", "CWD /Song/Mix"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](PeerSession& session) {
            session.Send("220 hi\r\n");
            for (const char* answer : {"331 password\r\n", "230 in\r\n", "200 binary\r\n",
                                       "550 Create directory operation failed.\r\n",
                                       "550 Create directory operation failed.\r\n"}) {
                session.ReadLine();
                session.Send(answer);
            }
            session.ReadLine();
            session.Send(c.cwdAnswer);
            if (c.connected == 0) {
                session.ReadLine();
                session.Send(c.cwdAnswer);
            }
        });
        auto config = std::make_shared<CCacheMirrorConfig>();
        config->SetServer("127.0.0.1:" + std::to_string(peer.Port()));
        config->SetUserName("ann");
        config->SetPassword("pw");
        SetActiveCacheMirror(config);
        SetMirrorFolders("Song", "Mix");
        {
            CCacheMirrorConnection connection;
            EXPECT_EQ(connection.FtpConnect(), c.connected);
        }
        SetActiveCacheMirror(nullptr);
        EXPECT_EQ(peer.Lines(), c.lines);
    }
}

TEST(FtpReplyTest, PassiveRepliesParseOrFailWhole) {
    struct Case {
        const char* reply;
        bool parses;
        const char* host;
        uint16_t port;
    } const cases[] = {
        {"227 Entering Passive Mode (10,0,0,5,19,137)", true, "10.0.0.5", 5001},
        {"227 (127,0,0,2,0,1)", true, "127.0.0.2", 1},
        {"227 ( 1, 2, 3, 4, 255, 255 )", true, "1.2.3.4", 65535},
        {"227 10,0,0,5,19,137", false, "", 0},
        {"227 (10,0,0,5,19,137", false, "", 0},
        {"227 (10,0,0,5,19)", false, "", 0},
        {"227 (10,0,0,5,19,137,1)", false, "", 0},
        {"227 (10,0,0,256,19,137)", false, "", 0},
        {"227 (10,0,0,5,-1,137)", false, "", 0},
        {"227 (10,0,0,5,0,0)", false, "", 0},
        {"227 (10,0,0,5,1a,2)", false, "", 0},
        {"227 )10,0,0,5,19,137(", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        vsm::platform::ftp::PasvAddress address;
        ASSERT_EQ(vsm::platform::ftp::ParsePasvReply(c.reply, address), c.parses);
        if (c.parses) {
            EXPECT_EQ(address.host, c.host);
            EXPECT_EQ(address.port, c.port);
        }
    }
}

} // namespace
