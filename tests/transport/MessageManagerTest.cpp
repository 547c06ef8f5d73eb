#include "transport/MessageManager.h"
#include "foundation/HostAnswerDeadline.h"
#include "transport/IListener.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"
#include "transport/StreamMessage.h"

#include "platform/net/TcpListener.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/Occurrences.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/transport/HangingListener.h"
#include "tests/transport/WireText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sys/ioctl.h>
#include <thread>

using namespace std::chrono_literals;
using vsm::test::Eventually;
using vsm::test::Occurrences;

namespace {

// The preferences' second in these tests.
constexpr int64_t kSecondMs = 100;

std::string Frame(const CMessage& message) {
    CPersistentMemoryBuffer frame(kMessageStoreGrowth);
    EXPECT_TRUE(message.BuildFrame(frame));
    return std::string(static_cast<const char*>(frame.GetBuffer()), frame.GetSize());
}

class RecordingFacade : public IServerCommunication {
public:
    int32_t Reconnect() override {
        ++reconnects;
        return 0;
    }
    bool IsLoggingOff() override { return loggingOff; }

    std::atomic<int> reconnects{0};
    std::atomic<bool> loggingOff{false};
};

// Keeps the frame of every message it is handed (rebuilt from what it read).
class RecordingListener : public IListener {
public:
    void OnMessage(CMessage* message) override {
        auto* stream = dynamic_cast<CStreamMessage*>(message);
        ASSERT_NE(stream, nullptr);
        if (readTooMuch)
            stream->ReadBodyInt64();
        std::lock_guard lock(m_mutex);
        m_frames.push_back(Frame(*stream));
    }
    std::vector<std::string> Frames() {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    bool WaitForFrames(size_t n) {
        return Eventually([&] { return Frames().size() >= n; });
    }

    std::atomic<bool> readTooMuch{false};

private:
    std::mutex m_mutex;
    std::vector<std::string> m_frames;
};

class MessageManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsRunning()) << server.Log();
        SetServerCommunication(&facade);
        GetNetworkPrefs()->SetDefaults();
        manager.SetSecondLength(kSecondMs);
    }
    void TearDown() override {
        SetServerCommunication(nullptr);
        GetNetworkPrefs()->SetDefaults();
    }

    void Connect() {
        ASSERT_EQ(manager.Connect("127.0.0.1", server.Port()), 0);
        ASSERT_TRUE(server.WaitFor(R"({"cmd": "clients"})", "\"client\""));
    }
    // A reconnect request arrived, and no second one follows.
    void ExpectOneReconnect() {
        ASSERT_TRUE(Eventually([&] { return facade.reconnects > 0; })) << log.Text();
        // A stretch in which a second request, were there one, would come.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(facade.reconnects, 1) << log.Text();
    }
    std::shared_ptr<CNetworkPrefs> Prefs() { return GetNetworkPrefs(); }

    ScopedTestLog log;
    vsm::test::DevServer server;
    RecordingFacade facade;
    CMessageManager manager;
};

std::unique_ptr<CStreamMessage> Chat(const std::string& text, int32_t session) {
    auto chat = std::make_unique<CStreamMessage>();
    chat->SetDestination("t_com_vesmar_session_chat_public");
    chat->SetStringProperty("ChatText", text);
    chat->SetInt32Property("SrcUserId", 7);
    chat->SetInt32Property("ChatType", 0);
    chat->SetInt32Property("SessionId", session);
    chat->SetInt32Property("MsgType", 5);
    return chat;
}

} // namespace

TEST(MessageManagerRules, ThePingWindowOnlyGrows) {
    struct Case {
        uint32_t window;
        uint32_t answeredAfter;
        uint32_t quantum;
        uint32_t grown;
    };
    const Case cases[] = {{32, 20, 16, 36},         {32, 16, 16, 32}, {32, 15, 16, 32},
                          {32, 0, 16, 32},          {36, 21, 16, 37}, {5, 0, 0, 5},
                          {86390, 86390, 16, 86400}};
    for (const Case& c : cases)
        EXPECT_EQ(CMessageManager::GrownPingWindow(c.window, c.answeredAfter, c.quantum), c.grown)
            << c.window << " after " << c.answeredAfter;

    struct Slice {
        uint32_t window;
        uint32_t slices;
        uint32_t seconds;
    };
    const Slice slices[] = {{32, 8, 4}, {5, 8, 1}, {36, 8, 4}, {1, 1, 1}, {7, 0, 7}};
    for (const Slice& s : slices)
        EXPECT_EQ(CMessageManager::PingSliceSeconds(s.window, s.slices), s.seconds) << s.window;
}

TEST(MessageManagerRules, ReceivedFramesReachTheirDestinationsListener) {
    CMessageManager manager;
    RecordingListener listener;
    {
        // Without a link the table still changes; the request has nowhere to go.
        EXPECT_EQ(manager.AddConsumers({{"t_here", &listener, ""}}),
                  static_cast<int32_t>(0x84140100));
    }
    CStreamMessage here;
    here.SetDestination("t_here");
    here.WriteBodyInt32(1);
    CStreamMessage elsewhere;
    elsewhere.SetDestination("t_elsewhere");
    const std::string third = Frame(here);
    const std::string bytes = Frame(here) + Frame(elsewhere) + third.substr(0, 5);
    EXPECT_TRUE(
        manager.OnReceive(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    EXPECT_EQ(listener.Frames().size(), 1u);
    EXPECT_TRUE(manager.OnReceive(reinterpret_cast<const uint8_t*>(third.data()) + 5,
                                  uint32_t(third.size() - 5)));
    EXPECT_EQ(listener.Frames(), std::vector<std::string>(2, third));
    // Destination names match exactly.
    EXPECT_EQ(manager.FindConsumer("T_HERE"), nullptr);
}

TEST(MessageManagerRules, DisconnectEndsAConnectInProgress) {
    HangingListener full;
    if (!full.Hangs())
        GTEST_SKIP() << "the system completes every handshake here";
    GetNetworkPrefs()->m_connectTimeout = 600;
    CMessageManager manager;
    auto connecting =
        std::async(std::launch::async, [&] { return manager.Connect("127.0.0.1", full.Port()); });
    for (int tries = 0; tries < 600; ++tries) {
        manager.Disconnect();
        if (connecting.wait_for(50ms) == std::future_status::ready)
            break;
    }
    ASSERT_EQ(connecting.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(connecting.get(), static_cast<int32_t>(0x84140100));
    EXPECT_FALSE(manager.IsConnected());
    GetNetworkPrefs()->SetDefaults();
}

TEST(MessageManagerRules, APingThatCannotBeSentInTimeCountsAsUnanswered) {
    ScopedTestLog log;
    RecordingFacade facade;
    SetServerCommunication(&facade);
    vsm::platform::TcpListener listener;
    ASSERT_EQ(listener.listenOnLoopback(0, 4), 0);
    CMessageManager manager;
    manager.SetSecondLength(kSecondMs);
    manager.SetLockTimeout(200);
    ASSERT_EQ(manager.Connect("127.0.0.1", listener.port()), 0);
    vsm::platform::TcpSocket peer = listener.accept(5000);
    ASSERT_TRUE(peer.isOpen());
    // The peer reads nothing: this send keeps the send lock until Disconnect.
    CStreamMessage big;
    big.SetDestination("q_com_vesmar_session_requests");
    const std::string filler(32u << 20, 'x');
    big.WriteBodyBytes(filler.data(), uint32_t(filler.size()));
    auto sending = std::async(std::launch::async, [&] { manager.Send(&big); });
    int waiting = 0;
    ASSERT_TRUE(Eventually([&] {
        ::ioctl(peer.descriptor(), FIONREAD, &waiting);
        return waiting > 0;
    }));

    GetNetworkPrefs()->m_pingRspTimeout = 1;
    GetNetworkPrefs()->m_pingRspWaitSlices = 1;
    manager.StartPingThread();
    // The thread marks itself ended before it asks for the reconnect, so that
    // the reconnect may start the next one: the request is what to wait for.
    ASSERT_TRUE(Eventually([&] { return facade.reconnects > 0; }));
    EXPECT_EQ(facade.reconnects, 1);
    EXPECT_NE(log.Text().find("No response to ping.  Reconnecting."), std::string::npos);

    manager.Disconnect();
    EXPECT_EQ(sending.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(facade.reconnects, 1);
    SetServerCommunication(nullptr);
    GetNetworkPrefs()->SetDefaults();
}

TEST_F(MessageManagerTest, SubscriptionsAcceptedRefusedAndUnanswered) {
    Connect();
    RecordingListener first;
    RecordingListener second;
    EXPECT_EQ(manager.AddConsumers({{"t_com_vesmar_system_chat", &first, "UserName like 'ann'"},
                                    {"q_com_vesmar_system_requests", &first, ""}}),
              0);
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "subscriptions"})", "UserName like 'ann'"));

    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "refuse"})"));
    EXPECT_EQ(manager.AddConsumers({{"t_refused", &second, ""}}), static_cast<int32_t>(0x88040105));
    // The table changed before the server answered, and keeps the change.
    EXPECT_EQ(manager.FindConsumer("t_refused"), &second);
    EXPECT_EQ(manager.AddConsumers({{"t_odd", &second, "SessionId > 3"}}),
              static_cast<int32_t>(0x88040105));

    Prefs()->m_cntlMsgRspTimeout = 1;
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    EXPECT_EQ(manager.AddConsumers({{"t_unanswered", &second, ""}}),
              static_cast<int32_t>(0x88040105));

    // A second subscription of a destination replaces its listener.
    EXPECT_EQ(manager.AddConsumers({{"t_com_vesmar_system_chat", &second, "UserName like 'ann'"}}),
              0);
    EXPECT_EQ(manager.FindConsumer("t_com_vesmar_system_chat"), &second);
    EXPECT_EQ(facade.reconnects, 0);
}

// A wait for a control reply that a log-off abandons ends at once, telling
// nothing of the server; while the server communication logs off, no request
// goes out at all. The reply of the abandoned request is awaited before the
// next request goes out, and that one is served once it is given up.
TEST_F(MessageManagerTest, AnAbandonedControlWaitEndsAndNoneStartsWhileLoggingOff) {
    Connect();
    RecordingListener listener;
    // A minute of waiting, were the wait not abandoned.
    Prefs()->m_cntlMsgRspTimeout = 60000 / kSecondMs;
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    auto unanswered = std::async(std::launch::async, [&] {
        return manager.AddConsumers({{"t_unanswered", &listener, ""}});
    });
    ASSERT_TRUE(Eventually(
        [&] { return server.Log().find("control request ignored") != std::string::npos; }));
    manager.AbandonControlWait();
    ASSERT_TRUE(Eventually([&] { return unanswered.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(unanswered.get(), static_cast<int32_t>(0x88040105));
    EXPECT_FALSE(manager.WasLastControlReplyMissing());

    // The stand-in would answer this one: it is never asked.
    facade.loggingOff = true;
    EXPECT_EQ(manager.AddConsumers({{"t_logging_off", &listener, ""}}),
              static_cast<int32_t>(0x84140100));
    facade.loggingOff = false;
    Prefs()->m_cntlMsgRspTimeout = 1;
    EXPECT_EQ(manager.AddConsumers({{"t_later", &listener, ""}}), 0);
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "subscriptions"})", "t_later"));
    EXPECT_EQ(server.Control(R"({"cmd": "subscriptions"})").find("t_logging_off"),
              std::string::npos);
}

// Control replies name no request. A reply that comes after its wait ended is
// let in and dropped before the next request goes out, never taken for the
// next one's; a link made anew owes nothing of the old one's replies.
TEST_F(MessageManagerTest, AReplyOwedToAnEndedWaitAnswersNoLaterRequest) {
    Connect();
    RecordingListener listener;
    Prefs()->m_cntlMsgRspTimeout = 1;
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "hold"})"));
    EXPECT_EQ(manager.AddConsumers({{"t_late", &listener, ""}}), static_cast<int32_t>(0x88040105));
    EXPECT_TRUE(manager.WasLastControlReplyMissing());

    // The server accepted t_late; its reply comes while the next request, one
    // the server leaves unanswered, is under way.
    Prefs()->m_cntlMsgRspTimeout = 60000 / kSecondMs;
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    auto next = std::async(std::launch::async, [&] {
        return manager.AddConsumers({{"t_next", &listener, ""}});
    });
    ASSERT_TRUE(Eventually([&] {
        return server.Log().find("control request ignored") != std::string::npos ||
               log.Text().find("Awaiting the reply owed to an ended wait") != std::string::npos;
    }));
    Prefs()->m_cntlMsgRspTimeout = 1;
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "release"})"));
    EXPECT_EQ(next.get(), static_cast<int32_t>(0x88040105));
    EXPECT_EQ(server.Control(R"({"cmd": "subscriptions"})").find("t_next"), std::string::npos);

    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "hold"})"));
    EXPECT_EQ(manager.AddConsumers({{"t_held", &listener, ""}}), static_cast<int32_t>(0x88040105));
    manager.Disconnect();
    Connect();
    // Awaiting the old link's reply would take a minute.
    Prefs()->m_cntlMsgRspTimeout = 60000 / kSecondMs;
    auto fresh = std::async(std::launch::async, [&] {
        return manager.AddConsumers({{"t_fresh", &listener, ""}});
    });
    ASSERT_TRUE(Eventually([&] { return fresh.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(fresh.get(), 0);
    EXPECT_EQ(facade.reconnects, 0);
}

// The library drops a control application that leaves its block unanswered
// past its own time-out. A request made while answering it ends by the
// answer's deadline whatever the server does (a reply still owed, this
// request's reply withheld, another request holding the control lock through
// its own withheld reply), however long this program's own time-out is; and
// a reply still owed then is still awaited, never taken for a later one's.
TEST_F(MessageManagerTest, ARequestWhileAnsweringTheLibraryEndsByTheAnswersDeadline) {
    Connect();
    RecordingListener listener;
    const auto answering = [&](std::function<int32_t()> request) {
        return std::async(std::launch::async, [request] {
            const CHostAnswerScope scope(300);
            return request();
        });
    };
    const auto ready = [](std::future<int32_t>& done) {
        return Eventually([&] { return done.wait_for(0s) == std::future_status::ready; });
    };
    // A minute of waiting each, were the waits not cut.
    Prefs()->m_cntlMsgRspTimeout = 60000 / kSecondMs;

    // This request's reply withheld.
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "hold"})"));
    auto withheld = answering([&] { return manager.AddConsumers({{"t_held", &listener, ""}}); });
    ASSERT_TRUE(ready(withheld));
    EXPECT_EQ(withheld.get(), static_cast<int32_t>(0x88040105));

    // Its reply is still owed: the next request's wait for it is cut too,
    // and that request is not made.
    auto owed = answering([&] { return manager.AddConsumers({{"t_after", &listener, ""}}); });
    ASSERT_TRUE(ready(owed));
    EXPECT_EQ(owed.get(), static_cast<int32_t>(0x88040105));

    // A request of another thread, outside any answer, holds the control
    // lock while the server keeps its reply: an unsubscription made while
    // answering does not wait for it, and its listener hears nothing more.
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "release"})"));
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "hold"})"));
    auto holding = std::async(std::launch::async, [&] {
        return manager.AddConsumers({{"t_slow", &listener, ""}});
    });
    ASSERT_TRUE(Eventually([&] {
        return server.Control(R"({"cmd": "subscriptions"})").find("t_slow") != std::string::npos;
    }));
    auto removal = answering([&] { return manager.DeleteConsumers({{"t_held", nullptr, ""}}); });
    ASSERT_TRUE(ready(removal));
    EXPECT_EQ(removal.get(), static_cast<int32_t>(0x88040105));
    EXPECT_EQ(manager.FindConsumer("t_held"), nullptr);

    // Once the server answers, the next request is served with its own reply.
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "release"})"));
    EXPECT_EQ(holding.get(), 0);
    EXPECT_EQ(manager.AddConsumers({{"t_served", &listener, ""}}), 0);
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "subscriptions"})", "t_served"));

    // A reply that never comes is given up once awaited this program's
    // time-out in all, however many answers' waits it took.
    Prefs()->m_cntlMsgRspTimeout = 1;
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    EXPECT_EQ(manager.AddConsumers({{"t_ignored", &listener, ""}}),
              static_cast<int32_t>(0x88040105));
    Prefs()->m_cntlMsgRspTimeout = 5;
    std::vector<int32_t> results;
    for (int i = 0; i < 3 && (results.empty() || results.back() != 0); ++i) {
        auto attempt = answering([&] {
            return manager.AddConsumers({{"t_in_time", &listener, ""}});
        });
        ASSERT_TRUE(ready(attempt));
        results.push_back(attempt.get());
    }
    EXPECT_EQ(results, (std::vector<int32_t>{static_cast<int32_t>(0x88040105), 0}));
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "subscriptions"})", "t_in_time"));
    EXPECT_EQ(facade.reconnects, 0);
}

TEST_F(MessageManagerTest, TopicMessagesComeBackToTheSenderAndEchoesAreByteIdentical) {
    Connect();
    RecordingListener chat;
    RecordingListener requests;
    ASSERT_EQ(manager.AddConsumers({{"t_com_vesmar_session_chat_public", &chat, "SessionId = 12"},
                                    {"q_com_vesmar_session_requests", &requests, ""}}),
              0);
    manager.Send(Chat("not for us", 13).get());
    auto hello = Chat("hi", 12);
    manager.Send(hello.get());
    ASSERT_TRUE(chat.WaitForFrames(1));
    EXPECT_EQ(wire::Hex(chat.Frames()[0]), wire::Hex(Frame(*hello)));

    ASSERT_TRUE(server.Command(R"({"cmd": "echo", "on": true})"));
    CStreamMessage request;
    request.SetDestination("q_com_vesmar_session_requests");
    request.SetInt32Property("MsgType", 44);
    request.SetInt64Property("TxnNumber", -5);
    request.SetBoolProperty("Flag", true);
    request.SetInt16Property("Small", 3);
    request.SetByteProperty("Byte", 200);
    request.WriteBodyString("spool");
    for (int i = 0; i < 5000; ++i)
        request.WriteBodyInt32(i);
    manager.Send(&request);
    ASSERT_TRUE(requests.WaitForFrames(1));
    EXPECT_EQ(requests.Frames()[0], Frame(request));
    EXPECT_EQ(chat.Frames().size(), 1u);
}

TEST_F(MessageManagerTest, OneByteAtATimeWhilePingAnswersStillCount) {
    Connect();
    ASSERT_TRUE(server.Command(R"({"cmd": "pieces", "size": 1, "delay": 0})"));
    ASSERT_TRUE(server.Command(R"({"cmd": "echo", "on": true})"));
    Prefs()->m_pingRspTimeout = 20;
    Prefs()->m_pingFrequency = 1;
    manager.StartPingThread();
    RecordingListener requests;
    ASSERT_EQ(manager.AddConsumers({{"q_com_vesmar_session_requests", &requests, ""}}), 0);
    CStreamMessage request;
    request.SetDestination("q_com_vesmar_session_requests");
    request.SetStringProperty("Text", std::string(300, 'x'));
    manager.Send(&request);
    ASSERT_TRUE(requests.WaitForFrames(1));
    EXPECT_EQ(requests.Frames()[0], Frame(request));
    EXPECT_TRUE(manager.IsServerResponding());
    EXPECT_TRUE(Eventually([&] { return Occurrences(log.Text(), "Got ping response") >= 2; }));
    EXPECT_EQ(facade.reconnects, 0);
}

TEST_F(MessageManagerTest, EachMalformedFrameDropsTheLinkWithOneReconnect) {
    struct Case {
        const char* kind;
        const char* logged;
    };
    const Case cases[] = {
        {"unknown_magic", "Unknown magic number - 305419896"},
        {"negative_length", "Frame length 2147483648 is negative"},
        {"over_cap", "Frame length 4097 is over the limit of 4096"},
        {"property_type", "Unknown property type 9 for property Odd"},
        {"string_length", "Property Name runs past its frame"},
        {"body_length", "Message body of 65536 bytes runs past its frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        facade.reconnects = 0;
        manager.SetFrameLengthLimit(4096);
        Connect();
        const size_t before = Occurrences(log.Text(), c.logged);
        ASSERT_TRUE(server.Command(std::string(R"({"cmd": "malformed", "cap": 4096, "kind": ")") +
                                   c.kind + "\"}"));
        ExpectOneReconnect();
        const std::string text = log.Text();
        EXPECT_EQ(Occurrences(text, c.logged), before + 1);
        EXPECT_NE(text.find("Closing DATAError code = 71"), std::string::npos);
        // The stand-in sees the link go.
        EXPECT_TRUE(server.WaitFor(R"({"cmd": "clients"})", R"("clients": [])"));
        manager.Disconnect();
    }
}

TEST_F(MessageManagerTest, AWithheldPingAnswerEndsTheThreadWithOneReconnect) {
    Connect();
    ASSERT_TRUE(server.Command(R"({"cmd": "ping_answers", "mode": "withhold"})"));
    Prefs()->m_pingRspTimeout = 2;
    Prefs()->m_pingRspWaitSlices = 2;
    manager.StartPingThread();
    ExpectOneReconnect();
    EXPECT_TRUE(Eventually([&] { return !manager.IsPingThreadRunning(); }));
    const std::string text = log.Text();
    size_t at = 0;
    for (const char* line :
         {"Sending ping.  Allow 2 seconds for response.", "No response to ping.  Reconnecting.",
          "Shutting down", "Reconnecting..."}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
    EXPECT_FALSE(manager.IsServerResponding());
}

TEST_F(MessageManagerTest, APeerCloseWithoutPingThreadGivesOneReconnect) {
    Connect();
    ASSERT_TRUE(server.Command(R"({"cmd": "drop"})"));
    ExpectOneReconnect();
    EXPECT_NE(log.Text().find("Closing DATAError code = 0"), std::string::npos);
}

TEST_F(MessageManagerTest, TwoDetectorsOfOneLostLinkGiveOneReconnect) {
    Connect();
    ASSERT_TRUE(server.Command(R"({"cmd": "ping_answers", "mode": "withhold"})"));
    Prefs()->m_pingRspTimeout = 1;
    Prefs()->m_pingRspWaitSlices = 1;
    manager.StartPingThread();
    ASSERT_TRUE(server.Command(R"({"cmd": "drop"})"));
    EXPECT_TRUE(Eventually([&] { return !manager.IsPingThreadRunning(); }));
    ExpectOneReconnect();
}

TEST_F(MessageManagerTest, IsServerRespondingPingsAtOnce) {
    EXPECT_FALSE(manager.IsServerResponding());
    Connect();
    // The thread sleeps for a day of scaled seconds after its first answer.
    Prefs()->m_pingFrequency = 86400;
    manager.StartPingThread();
    ASSERT_TRUE(Eventually([&] { return Occurrences(log.Text(), "Got ping response") == 1; }));
    auto responding = std::async(std::launch::async, [&] { return manager.IsServerResponding(); });
    ASSERT_EQ(responding.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(responding.get());
    EXPECT_TRUE(Eventually([&] { return Occurrences(log.Text(), "Sending ping.") == 2; }));
}

// Asked just after a ping's answer, before the thread has gone to sleep, the
// question still wakes it and is answered by the next ping, not after the
// whole ping frequency (a day here). The stand-in withholds the first ping's
// answer, which the test gives itself, so that the question follows it at once.
TEST_F(MessageManagerTest, IsServerRespondingRightAfterAnAnswerPingsAtOnce) {
    Connect();
    ASSERT_TRUE(server.Command(R"({"cmd": "ping_answers", "mode": "withhold"})"));
    Prefs()->m_pingRspTimeout = 86400;
    Prefs()->m_pingFrequency = 86400;
    manager.StartPingThread();
    ASSERT_TRUE(Eventually([&] { return Occurrences(log.Text(), "Sending ping.") == 1; }));
    ASSERT_TRUE(server.Command(R"({"cmd": "ping_answers", "mode": "normal"})"));
    auto responding = std::async(std::launch::async, [&] {
        manager.SignalPing();
        return manager.IsServerResponding();
    });
    const bool answered = responding.wait_for(10s) == std::future_status::ready;
    // Ends a question left waiting, so that the test ends either way.
    if (!answered)
        manager.StopPings();
    ASSERT_TRUE(answered) << log.Text();
    EXPECT_TRUE(responding.get());
    EXPECT_TRUE(Eventually([&] { return Occurrences(log.Text(), "Sending ping.") == 2; }));
}

TEST_F(MessageManagerTest, DeleteConsumersNeedsThePingThreadAndSkipsTheServerWhileLoggingOff) {
    Connect();
    RecordingListener listener;
    ASSERT_EQ(manager.AddConsumers(
                  {{"t_one", &listener, ""}, {"t_two", &listener, ""}, {"t_three", &listener, ""}}),
              0);
    EXPECT_EQ(manager.DeleteConsumers({{"t_one", nullptr, ""}}), static_cast<int32_t>(0x84140100));
    EXPECT_EQ(manager.FindConsumer("t_one"), nullptr);
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "subscriptions"})", "t_one"));

    manager.StartPingThread();
    facade.loggingOff = true;
    EXPECT_EQ(manager.DeleteConsumers({{"t_two", nullptr, ""}}), 0);
    EXPECT_EQ(manager.FindConsumer("t_two"), nullptr);
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "subscriptions"})", "t_two"));

    facade.loggingOff = false;
    EXPECT_EQ(manager.DeleteConsumers({{"t_three", nullptr, ""}, {"t_never", nullptr, ""}}), 0);
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "subscriptions"})", "t_two"));
    EXPECT_EQ(server.Control(R"({"cmd": "subscriptions"})").find("t_three"), std::string::npos);
    EXPECT_NE(log.Text().find("Couldn't find t_never"), std::string::npos);
}

TEST_F(MessageManagerTest, AListenersUnderflowEndsTheReceiveThreadWithOneReconnect) {
    Connect();
    RecordingListener greedy;
    greedy.readTooMuch = true;
    ASSERT_EQ(manager.AddConsumers({{"t_com_vesmar_session_chat_public", &greedy, ""}}), 0);
    manager.Send(Chat("hi", 12).get());
    ExpectOneReconnect();
    const std::string text = log.Text();
    EXPECT_NE(text.find("ReceiveThread, WSAGetLastError() = "), std::string::npos);
    EXPECT_NE(text.find("Receive thread ended by: underflow"), std::string::npos);
}

TEST_F(MessageManagerTest, DestroyingTheManagerWithLiveThreadsIsClean) {
    auto doomed = std::make_unique<CMessageManager>();
    doomed->SetSecondLength(kSecondMs);
    ASSERT_EQ(doomed->Connect("127.0.0.1", server.Port()), 0);
    RecordingListener listener;
    ASSERT_EQ(doomed->AddConsumers({{"t_com_vesmar_session_chat_public", &listener, ""}}), 0);
    doomed->StartPingThread();
    doomed->Send(Chat("bye", 12).get());
    doomed.reset();
    EXPECT_EQ(facade.reconnects, 0);
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "clients"})", R"("clients": [])"));
}

TEST_F(MessageManagerTest, ReconnectsAfterADisconnect) {
    Connect();
    manager.StartPingThread();
    manager.Disconnect();
    EXPECT_FALSE(manager.IsConnected());
    EXPECT_FALSE(manager.IsPingThreadRunning());
    Connect();
    RecordingListener listener;
    EXPECT_EQ(manager.AddConsumers({{"t_again", &listener, ""}}), 0);
    EXPECT_EQ(facade.reconnects, 0);
}

TEST_F(MessageManagerTest, AnEarlyReplyEndsTheWaitAndALateOneIsDroppedByTheNextRequest) {
    Connect();
    RecordingListener listener;
    Prefs()->m_cntlMsgRspTimeout = 1;
    // Accepted, but answered after the requester gave up.
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "delay", "delay": 0.3})"));
    EXPECT_EQ(manager.AddConsumers({{"t_late", &listener, ""}}), static_cast<int32_t>(0x88040105));
    // The late reply (10 bytes) goes out; a message the stand-in sends after it
    // reaches the listener only once the receive thread has kept the reply.
    ASSERT_TRUE(server.WaitFor(R"({"cmd": "clients"})", R"("sent": 10,)"));
    ASSERT_TRUE(server.Command(R"({"cmd": "deliver", "destination": "t_late"})"));
    ASSERT_TRUE(listener.WaitForFrames(1));
    // The late acceptance must not answer the next request, which is refused.
    ASSERT_TRUE(server.Command(R"({"cmd": "control_reply", "mode": "refuse"})"));
    EXPECT_EQ(manager.AddConsumers({{"t_next", &listener, ""}}), static_cast<int32_t>(0x88040105));
    // A reply within the window ends the wait as soon as it comes.
    Prefs()->m_cntlMsgRspTimeout = 600;
    auto accepted = std::async(std::launch::async, [&] {
        return manager.AddConsumers({{"t_now", &listener, ""}});
    });
    ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(accepted.get(), 0);
}

TEST_F(MessageManagerTest, AListenerMayDisconnectOnTheReceiveThread) {
    Connect();
    struct Disconnecting : IListener {
        CMessageManager* manager = nullptr;
        std::atomic<int> calls{0};
        void OnMessage(CMessage*) override {
            ++calls;
            manager->Disconnect();
        }
    } listener;
    listener.manager = &manager;
    ASSERT_EQ(manager.AddConsumers({{"t_com_vesmar_session_chat_public", &listener, ""}}), 0);
    // Two messages in one write: the second is not dispatched after the first
    // dropped the link.
    auto first = Chat("one", 12);
    auto second = Chat("two", 12);
    ASSERT_TRUE(server.Command(R"({"cmd": "pieces", "size": 0})"));
    manager.Send(first.get());
    manager.Send(second.get());
    ASSERT_TRUE(Eventually([&] { return !manager.IsConnected(); }));
    EXPECT_TRUE(server.WaitFor(R"({"cmd": "clients"})", R"("clients": [])"));
    EXPECT_EQ(facade.reconnects, 0);
    // The connection left behind is released by the next connect.
    Connect();
    RecordingListener again;
    EXPECT_EQ(manager.AddConsumers({{"t_again", &again, ""}}), 0);
    EXPECT_GE(listener.calls, 1);
}
