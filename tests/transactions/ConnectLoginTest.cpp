// Connecting and logging on against the stand-in server.
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/transactions/StandInFixture.h"

namespace {

class ConnectLoginTest : public vsm::test::StandInFixture {};

TEST_F(ConnectLoginTest, TheDigestIsOfThePasswordsDigestAndTheTimestamp) {
    const std::string first = CLoginTxn::HexDigest("secret");
    EXPECT_EQ(CLoginTxn::LoginDigest(first, "1009843200"), "0A9B862C678092CF2CA0905F44573BDA");
    EXPECT_NE(CLoginTxn::LoginDigest(first, "1009843201"),
              CLoginTxn::LoginDigest(first, "1009843200"));
}

TEST_F(ConnectLoginTest, ALogonReportsItsStagesAndTheUser) {
    ASSERT_TRUE(Connect());
    Handler().QueueTxn(new CLoginTxn("ann", "secret"));
    ASSERT_TRUE(log.WaitFor("SetConnectionState 6"));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "OnConnected");
    EXPECT_EQ(lines[1], "SetConnectionState 1");
    EXPECT_EQ(lines[2], "SetKovaFlag 0");
    EXPECT_EQ(lines[3].rfind("OnLoggedOn 7 ann ", 0), 0u) << lines[3];
    EXPECT_GT(lines[3].size(), std::string("OnLoggedOn 7 ann ").size());
    EXPECT_EQ(lines[4], "SubscribeAjcTopic");
    EXPECT_EQ(lines[5], "SetConnectionState 6");
    EXPECT_TRUE(log.WaitFor("OnPublicChat 0 Connected to: 127.0.0.1 0"));
}

TEST_F(ConnectLoginTest, TheFacadesFirstStageDigestLogsOnToo) {
    ASSERT_TRUE(Connect());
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
    EXPECT_TRUE(Stand().WaitFor(R"({"cmd": "clients"})", R"("client": )"));
    const std::string clients = Stand().Control(R"({"cmd": "clients"})");
    EXPECT_EQ(clients.find("\"client\"", clients.find("\"client\"") + 1), std::string::npos)
        << clients;
}

TEST_F(ConnectLoginTest, AConnectCancelledBeforeItRanReportsNothing) {
    std::promise<void> gate;
    Handler().QueueTxn(new vsm::test::GateTxn(gate.get_future()));
    auto* connect = new CConnectTxn("127.0.0.1", Stand().Port());
    const int32_t number = connect->GetTxnNumber();
    Handler().QueueTxn(connect);
    EXPECT_TRUE(Handler().CancelTxn(number));
    gate.set_value();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(GetMessageManager()->IsConnected());
}

TEST_F(ConnectLoginTest, AFailedConnectIsALogonFailure) {
    const struct {
        bool expedited;
        const char* report;
    } cases[] = {{false, "FireOnLogonFailed 0x84140100"}, {true, "OnReconnectFailed 0x84140100"}};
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
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 36, "action": "withhold"})"));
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
    Handler().QueueTxn(new CLoginTxn("ann", "wrong"));
    ASSERT_TRUE(log.WaitFor("FireOnLogonFailed"));
    const std::string firstStage = CLoginTxn::HexDigest("secret");
    const std::string texts[] = {testLog.Text(), Stand().Log(),
                                 Stand().Control(R"({"cmd": "requests"})")};
    for (const std::string& text : texts) {
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find("secret"), std::string::npos);
        EXPECT_EQ(text.find("wrong"), std::string::npos);
        EXPECT_EQ(text.find(firstStage), std::string::npos);
        EXPECT_EQ(text.find("\"Password\": \"0"), std::string::npos);
    }
}

} // namespace
