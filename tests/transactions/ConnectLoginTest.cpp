// Connecting and logging on against the stand-in server.
#include "platform/UniqueFd.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/transactions/StandInFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

namespace {

// Adds nothing to the base fixture. Transactions run on the handler's thread, so the tests wait
// for the log line that marks the end of the work, or for an idle handler, before they compare the
// whole log. Without that wait a late extra line could go unseen.
class ConnectLoginTest : public vsm::test::StandInFixture {};

// A loopback port whose connects hang: its listener takes no connection
// and one that is never accepted fills its queue, so the kernel drops every
// further handshake until the connecting side gives up.
class PortWhoseConnectsHang {
public:
    // The port is left 0, so the kernel picks a free one, and getsockname writes it back into the
    // address that the filling connection then uses. A backlog of 0 still leaves room for one
    // finished handshake on Linux, and the second socket takes it: its connect returns though
    // nobody accepts. The steps therefore have to stay in this order.
    PortWhoseConnectsHang() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!m_listener.valid() ||
            ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener.get(), 0) != 0 ||
            ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("loopback listener");
        m_filler.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!m_filler.valid() ||
            ::connect(m_filler.get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
            throw std::runtime_error("the connection that fills the queue");
        m_port = ntohs(address.sin_port);
    }

    uint16_t Port() const { return m_port; }

private:
    // Has to stay open as long as the port is used: with the listener closed, a connect would be
    // refused at once instead of hanging.
    vsm::platform::UniqueFd m_listener;
    vsm::platform::UniqueFd m_filler;
    uint16_t m_port = 0;
};

// LoginDigest takes the hexadecimal digest of the password, not the password. The fixed value pins
// the result for one timestamp, and a timestamp higher by one has to give another digest.
TEST_F(ConnectLoginTest, TheDigestIsOfThePasswordsDigestAndTheTimestamp) {
    const std::string first = CLoginTxn::HexDigest("secret");
    EXPECT_EQ(CLoginTxn::LoginDigest(first, "1009843200"), "0A9B862C678092CF2CA0905F44573BDA");
    EXPECT_NE(CLoginTxn::LoginDigest(first, "1009843201"),
              CLoginTxn::LoginDigest(first, "1009843200"));
}

TEST_F(ConnectLoginTest, ALogonReportsItsStagesAndTheUser) {
    ASSERT_TRUE(Connect());
    Handler().QueueTxn(new CLoginTxn("ann", "secret"));
    // State 6 is the last of the six lines compared, so the stages before it are in the log when
    // it is copied. Further lines may follow, and the chat line is waited for by itself.
    ASSERT_TRUE(log.WaitFor("SetConnectionState 6"));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "OnConnected");
    EXPECT_EQ(lines[1], "SetConnectionState 1");
    EXPECT_EQ(lines[2], "SetKovaFlag 0");
    // rfind with position 0 is a prefix test. The text after the name is not fixed here, so the
    // next check asks only that there is some.
    EXPECT_EQ(lines[3].rfind("OnLoggedOn 7 ann ", 0), 0u) << lines[3];
    EXPECT_GT(lines[3].size(), std::string("OnLoggedOn 7 ann ").size());
    EXPECT_EQ(lines[4], "SubscribeAjcTopic");
    EXPECT_EQ(lines[5], "SetConnectionState 6");
    EXPECT_TRUE(log.WaitFor("OnPublicChat 0 Connected to: 127.0.0.1 0"));
}

TEST_F(ConnectLoginTest, TheFacadesFirstStageDigestLogsOnToo) {
    ASSERT_TRUE(Connect());
    // The third argument says that the secret is already the password's digest. User and password
    // are those of the test above, so the server has to accept both ways of giving them.
    Handler().QueueTxn(
        new CLoginTxn("ann", CLoginTxn::HexDigest("secret"), CLoginTxn::Secret::PASSWORD_DIGEST));
    EXPECT_TRUE(log.WaitFor("SetConnectionState 6"));
}

TEST_F(ConnectLoginTest, AConnectWhileConnectedPassesAtOnce) {
    ASSERT_TRUE(Connect());
    log.Clear();
    Handler().QueueTxn(new CConnectTxn("127.0.0.1", Stand().Port()));
    ASSERT_TRUE(log.WaitFor("OnConnected"));
    EXPECT_TRUE(GetMessageManager()->IsConnected());
    // Makes sure that one client is listed before the check below looks for a second. With none,
    // find would return npos, npos + 1 would wrap to 0, and the second search would also end at
    // npos and pass.
    EXPECT_TRUE(Stand().WaitFor(R"({"cmd": "clients"})", R"("client": )"));
    const std::string clients = Stand().Control(R"({"cmd": "clients"})");
    EXPECT_EQ(clients.find("\"client\"", clients.find("\"client\"") + 1), std::string::npos)
        << clients;
}

TEST_F(ConnectLoginTest, AConnectCancelledBeforeItRanReportsNothing) {
    std::promise<void> gate;
    // Occupies the handler, so the connect queued behind it cannot have started when it is
    // cancelled.
    Handler().QueueTxn(new vsm::test::GateTxn(gate.get_future()));
    auto* connect = new CConnectTxn("127.0.0.1", Stand().Port());
    // Taken before the object is handed to the handler, so the cancel does not have to touch the
    // pointer again.
    const int32_t number = connect->GetTxnNumber();
    Handler().QueueTxn(connect);
    EXPECT_TRUE(Handler().CancelTxn(number));
    gate.set_value();
    // An empty log proves something only once the handler has gone past the place where the
    // connect stood in the queue.
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(GetMessageManager()->IsConnected());
}

// A connect held by the handler at one moment of its run: before it runs
// (taken from the queue), or once it has failed (still the current work).
// The handler thread goes on once the gate opens.
class HeldConnect : public CConnectTxn {
public:
    enum class Moment { Taken, Failed };
    HeldConnect(Moment moment, uint16_t port, std::shared_future<void> open)
        : CConnectTxn("127.0.0.1", port), m_moment(moment), m_open(std::move(open)) {}
    // Taken holds before the real connect runs, Failed after it has returned. The promise can be
    // fulfilled once, so a second SendRequest on the same object would throw from set_value.
    void SendRequest() override {
        if (m_moment == Moment::Failed)
            CConnectTxn::SendRequest();
        m_held.set_value();
        // wait, unlike get, does not throw when the gate's promise is destroyed unfulfilled. A
        // test that leaves early on a failed ASSERT thus still lets the handler's thread go on.
        m_open.wait();
        if (m_moment == Moment::Taken)
            CConnectTxn::SendRequest();
    }
    // To be called once, as a promise gives out its future a single time; the test does so before
    // it queues the object.
    std::future<void> Held() { return m_held.get_future(); }

private:
    const Moment m_moment;
    std::shared_future<void> m_open;
    std::promise<void> m_held;
};

// The host closing while a reconnect's connect is taken, runs, or has just
// failed: the cancel asks no server, so it ends once the connect is over,
// not at its time-out; a connect cancelled before it ended connects
// nothing and reports nothing.
TEST_F(ConnectLoginTest, ACancelledConnectEndsTheCancelAtOnce) {
    vsm::test::ScopedNetworkPrefs prefs;
    // Set so long that a cancel which waited for its time-out could not pass for one that ended
    // with the connect.
    prefs->m_srvrCancelTimeout = 3600;
    const PortWhoseConnectsHang port;
    enum class When { Taken, UnderWay, Failed };
    // The reports are those of the whole run. Only a connect that had failed before the cancel
    // came has one, and how it was queued decides which: a logon failure or a failed reconnect.
    const struct {
        const char* name;
        When when;
        bool expedited;
        std::vector<std::string> reports;
    } cases[] = {{"taken", When::Taken, false, {}},
                 {"a reconnect's, taken", When::Taken, true, {}},
                 {"under way", When::UnderWay, false, {}},
                 {"a reconnect's, under way", When::UnderWay, true, {}},
                 {"failed", When::Failed, false, {"FireOnLogonFailed 0x84140100"}},
                 {"a reconnect's, failed", When::Failed, true, {"OnReconnectFailed 0x84140100"}}};
    for (const auto& test : cases) {
        log.Clear();
        std::promise<void> gate;
        CConnectTxn* connect = nullptr;
        std::future<void> held;
        if (test.when == When::UnderWay) {
            connect = new CConnectTxn("127.0.0.1", port.Port());
        } else {
            // Taken, it would connect to the stand-in; failed, it met a port
            // nobody listens on.
            auto* holding = new HeldConnect(
                test.when == When::Taken ? HeldConnect::Moment::Taken : HeldConnect::Moment::Failed,
                test.when == When::Taken ? Stand().Port() : 1, gate.get_future().share());
            held = holding->Held();
            connect = holding;
        }
        if (test.expedited)
            Handler().QueueExpeditedTxn(connect);
        else
            Handler().QueueTxn(connect);
        // The connect that is under way has no hold, and its default-constructed future must not
        // be waited on. For that case the check of the current transaction below is what shows
        // that it was taken.
        if (held.valid())
            held.wait();
        ASSERT_TRUE(vsm::test::Eventually([&] { return Handler().GetCurrentTxn() == connect; }));
        // The cancel blocks until the connect is over, so it needs a thread of its own: this one
        // still has to open the gate.
        std::future<bool> cancelled =
            std::async(std::launch::async, [this] { return Handler().CancelTxn(-1); });
        // The gate may open only after the cancel has reached the connect. Earlier, the taken
        // connect could still reach the server and report OnConnected.
        ASSERT_TRUE(vsm::test::Eventually([&] { return connect->IsCancelCalled(); }));
        gate.set_value();
        const bool ended = vsm::test::Eventually([&] {
            return cancelled.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        // The future from std::async waits for its task when it is destroyed. If the cancel were
        // still blocked, the ASSERT below would leave the scope and hang there instead of failing.
        if (!ended)
            Handler().SignalCancel(false); // lets the waiting cancel go
        ASSERT_TRUE(ended) << test.name;
        EXPECT_TRUE(cancelled.get()) << test.name;
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(log.Lines(), test.reports) << test.name;
        EXPECT_FALSE(GetMessageManager()->IsConnected()) << test.name;
    }
}

TEST_F(ConnectLoginTest, AFailedConnectIsALogonFailure) {
    const struct {
        bool expedited;
        const char* report;
    } cases[] = {{false, "FireOnLogonFailed 0x84140100"}, {true, "OnReconnectFailed 0x84140100"}};
    // Both rounds meet the same refusal and error code; the queue used decides who is told, and
    // the log must hold that one line and no other.
    for (const auto& test : cases) {
        log.Clear();
        // A port nobody listens on: the connect is refused at once.
        auto* connect = new CConnectTxn("127.0.0.1", 1);
        if (test.expedited)
            Handler().QueueExpeditedTxn(connect);
        else
            Handler().QueueTxn(connect);
        ASSERT_TRUE(log.WaitFor(test.report)) << test.report;
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST_F(ConnectLoginTest, ABadPasswordFailsTheLogon) {
    ASSERT_TRUE(Connect());
    // Drops the lines of the connect, so the comparison below covers the login alone.
    log.Clear();
    Handler().QueueTxn(new CLoginTxn("ann", "wrong"));
    ASSERT_TRUE(log.WaitFor("FireOnLogonFailed"));
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"SetConnectionState 1", "FireOnLogonFailed 0x88040106"}));
}

TEST_F(ConnectLoginTest, AFailedExpeditedLoginOnlyTellsTheReconnect) {
    ASSERT_TRUE(Connect());
    log.Clear();
    Handler().QueueExpeditedTxn(new CLoginTxn("ann", "wrong"));
    ASSERT_TRUE(log.WaitFor("OnReconnectFailed"));
    // The reconnect's report is awaited first, then the idle handler, so a state change or logon
    // failure logged after it would still be caught.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"OnReconnectFailed 0x88040106"}));
}

// A server that takes the login and never answers it: the login ends as
// failed at the answer's time-out, once, rather than being sent again and
// again; a reconnect's login tells the reconnect.
TEST_F(ConnectLoginTest, AnUnansweredLoginFailsOnceAtItsTimeOut) {
    vsm::test::ScopedNetworkPrefs prefs;
    prefs->m_srvrRspTimeout = 1;
    const struct {
        bool expedited;
        std::vector<std::string> reports;
    } cases[] = {{false, {"SetConnectionState 1", "FireOnLogonFailed 0x88040105"}},
                 {true, {"OnReconnectFailed 0x88040105"}}};
    // Counts the type 36 requests the server has seen, by the "destination" key that each listed
    // request is taken to carry once. Searching on from at + 1 steps past the match just found.
    const auto timestampRequests = [this] {
        const std::string seen = Stand().Control(R"({"cmd": "requests", "type": 36, "count": 64})");
        size_t count = 0;
        for (size_t at = seen.find("\"destination\""); at != std::string::npos;
             at = seen.find("\"destination\"", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(Connect());
    for (const auto& test : cases) {
        log.Clear();
        // Armed anew in each round, because it holds back just the next answer.
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 36, "action": "withhold"})"));
        // Requests add up over both rounds on the one connection, so the check is on the
        // difference: exactly one more than before.
        const size_t before = timestampRequests();
        auto* login = new CLoginTxn("ann", "secret");
        if (test.expedited)
            Handler().QueueExpeditedTxn(login);
        else
            Handler().QueueTxn(login);
        ASSERT_TRUE(log.WaitFor(test.reports.back()));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(log.Lines(), test.reports);
        EXPECT_EQ(timestampRequests(), before + 1) << "asked once, not again";
    }
}

TEST_F(ConnectLoginTest, NoSecretReachesEitherLog) {
    ASSERT_TRUE(LogOn());
    // The refused logon puts a second password in play, so the search covers the path of a failure
    // as well as that of a success.
    Handler().QueueTxn(new CLoginTxn("ann", "wrong"));
    ASSERT_TRUE(log.WaitFor("FireOnLogonFailed"));
    const std::string firstStage = CLoginTxn::HexDigest("secret");
    const std::string texts[] = {testLog.Text(), Stand().Log(),
                                 Stand().Control(R"({"cmd": "requests"})")};
    for (const std::string& text : texts) {
        // An empty text would pass the searches below without having been tested.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find("secret"), std::string::npos);
        EXPECT_EQ(text.find("wrong"), std::string::npos);
        EXPECT_EQ(text.find(firstStage), std::string::npos);
        EXPECT_EQ(text.find("\"Password\": \"0"), std::string::npos);
    }
}

} // namespace
