// Logging on and off through the real facade against the stand-in server.
#include "tests/server/FacadeFixture.h"

#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "transactions/LoginTxn.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace vsm::test {
namespace {

class ServerCommunicationLogonTest : public FacadeFixture {
protected:
    // How many requests of the type the stand-in has seen (of its latest 64).
    size_t RequestsOfType(int type) {
        const std::string answer = Stand().Control(R"({"cmd": "requests", "count": 64, "type": )" +
                                                   std::to_string(type) + "}");
        size_t count = 0;
        for (size_t at = answer.find("\"MsgType\""); at != std::string::npos;
             at = answer.find("\"MsgType\"", at + 1))
            ++count;
        return count;
    }
    // A facade made anew, as at application start, with no id seeds stored.
    void RestartWithoutSeeds() {
        DestroyServerCommunication();
        CId::SetSeed(0, 0);
        GetPreferences()->DeleteValue("IDs", "seed1");
        GetPreferences()->DeleteValue("IDs", "seed2");
        facade = CreateServerCommunication();
        facade->SetEventsSink(&sink);
    }
};

TEST_F(ServerCommunicationLogonTest, LogsOnSubscribesAndRelaysTheWelcome) {
    ASSERT_TRUE(LogOnAnn());
    EXPECT_TRUE(facade->IsLoggedOn());
    EXPECT_EQ(CStatus::GetStatus()->GetUserId(), kAnn);
    EXPECT_EQ(CStatus::GetStatus()->GetUserName(), "ann");
    ASSERT_TRUE(WaitForSink("OnChat 0 Welcome"));
    const auto stages = sink.log.Matching("OnConnectionState");
    EXPECT_EQ(stages, (std::vector<std::string>{"OnConnectionState 2", "OnConnectionState 1",
                                                "OnConnectionState 6"}));
    EXPECT_EQ(sink.log.Matching("OnLoggedOn"), std::vector<std::string>{"OnLoggedOn ann 7 0"});
    EXPECT_EQ(sink.log.Matching("OnNamedUrl MYVESMAR"),
              std::vector<std::string>{"OnNamedUrl MYVESMAR http://127.0.0.1/sessions"});

    // System chat and system requests in one request, chat first; then the
    // ajc topic with the login's timestamp.
    const std::string requests = ControlRequests();
    // An ordinary name goes into the selectors as it stands, without any
    // escape clause.
    EXPECT_THAT(requests, HasSubstr(R"([["t_com_vesmar_system_chat", "UserName like 'ann'"], )"
                                    R"(["q_com_vesmar_system_requests", ""]])"));
    EXPECT_THAT(requests, HasSubstr(R"("t_com_vesmar_system_ajc", "UserName like 'ann' and )"
                                    R"(Timestamp like ')"));
    EXPECT_THAT(requests, Not(HasSubstr("ESCAPE")));
}

// A server that takes the connection and the first request and never answers:
// the logon says at once that it connects, and ends at that request's
// time-out instead of waiting out the next request's too.
TEST_F(ServerCommunicationLogonTest, TheFirstUnansweredRequestEndsTheLogon) {
    const size_t timestamps = RequestsOfType(36);
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    ASSERT_EQ(facade->Logon("ann", "secret", ""), 0);
    // Said before Logon returns. The connect runs on another thread and may
    // already have said the next stage too.
    const auto said = sink.log.Matching("OnConnectionState");
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), "OnConnectionState 2");
    ASSERT_TRUE(WaitForSink("OnLogonFailed", 8000));
    EXPECT_EQ(sink.log.Matching("OnLogonFailed"),
              std::vector<std::string>{"OnLogonFailed 0x88040105"});
    EXPECT_EQ(sink.log.Matching("OnConnectionState"),
              (std::vector<std::string>{"OnConnectionState 2", "OnConnectionState 1"}));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(RequestsOfType(36), timestamps);
    EXPECT_TRUE(sink.log.Matching("OnLoggedOn").empty());
    ASSERT_EQ(facade->Logoff(), 0);
    sink.log.Clear();
    EXPECT_TRUE(LogOnAnn());
}

TEST_F(ServerCommunicationLogonTest, StoresTheServerAndReportsAFailedConnect) {
    GetPreferences()->DeleteValue(kServerSection, kServerHostKey);
    GetPreferences()->DeleteValue(kServerSection, kServerPortKey);
    // Nothing listens there on this machine's loopback: the connect fails.
    GetPreferences()->SetLong(kServerSection, kServerPortKey, 1);
    facade->Logon("ann", "secret", "");
    ASSERT_TRUE(WaitForSink("OnLogonFailed"));
    EXPECT_EQ(sink.log.Matching("OnLogonFailed"),
              std::vector<std::string>{"OnLogonFailed 0x84140100"});
    EXPECT_EQ(GetPreferences()->GetString(kServerSection, kServerHostKey, "none"), "localhost");
    EXPECT_EQ(GetPreferences()->GetLong(kServerSection, kServerPortKey, 0), 1);
    // A lost connection is not a refused logon: nothing logs off.
    Pump(100);
    EXPECT_EQ(logoffsPosted.load(), 0);
    EXPECT_FALSE(facade->IsLoggedOn());
}

TEST_F(ServerCommunicationLogonTest, SecondLogonQueuesNothing) {
    ASSERT_TRUE(LogOnAnn());
    const size_t timestamps = RequestsOfType(36);
    EXPECT_EQ(facade->Logon("ann", "secret", ""), 0);
    EXPECT_FALSE(Handler().IsBusy());
    Pump(200);
    EXPECT_EQ(RequestsOfType(36), timestamps);
}

TEST_F(ServerCommunicationLogonTest, ALogonUnderWayRefusesASecondUntilItEnds) {
    EXPECT_EQ(facade->Logon("ann", "secret", ""), 0);
    EXPECT_NE(facade->Logon("ann", "secret", ""), 0);
    ASSERT_TRUE(WaitForSink("OnLoggedOn"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(RequestsOfType(1), 1u);
    EXPECT_EQ(sink.log.Matching("OnLoggedOn").size(), 1u);

    // After a log-off, and after a failed logon, the next logon goes ahead.
    facade->Logoff();
    GetPreferences()->SetLong(kServerSection, kServerPortKey, 1);
    EXPECT_EQ(facade->Logon("ann", "secret", ""), 0);
    ASSERT_TRUE(WaitForSink("OnLogonFailed"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(facade->Logon("ann", "secret", ""), 0);
}

TEST_F(ServerCommunicationLogonTest, ALogonCancelledByTheHostLetsTheNextOneGoAhead) {
    // The logon stands waiting for the login's timestamp when the host
    // cancels all work.
    Stand().Command(R"({"cmd": "next_answer", "type": 36, "action": "withhold"})");
    facade->Logon("ann", "secret", "");
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(36) == 1; }));
    facade->CancelAllRequests(CVsmMsg::Allocate(MSG_CANCEL_ALL_TRANSACTIONS, VSM_MSG_HEADER_SIZE));
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(facade->IsLoggedOn());

    EXPECT_EQ(facade->Logon("ann", "secret", ""), 0);
    EXPECT_TRUE(WaitForSink("OnLoggedOn"));
}

// The link drops while the logon awaits an answer: the logon ends with a
// report, leaving nothing under way, and the next one goes ahead.
TEST_F(ServerCommunicationLogonTest, ALinkLostDuringTheLogonEndsItAndTheNextOneGoesAhead) {
    for (const int awaited : {36, 1}) {
        SCOPED_TRACE("answer to " + std::to_string(awaited) + " awaited");
        sink.log.Clear();
        const size_t before = RequestsOfType(awaited);
        Stand().Command(R"({"cmd": "next_answer", "type": )" + std::to_string(awaited) +
                        R"(, "action": "withhold"})");
        facade->Logon("ann", "secret", "");
        ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(awaited) == before + 1; }));
        Stand().Command(R"({"cmd": "drop"})");
        ASSERT_TRUE(WaitUntil([&] {
            return !sink.log.Matching("OnConnectionLost").empty() ||
                   !sink.log.Matching("OnLogonFailed").empty();
        }));
        ASSERT_TRUE(WaitIdle());
        EXPECT_FALSE(facade->IsLoggedOn());
        EXPECT_TRUE(sink.log.Matching("OnLoggedOn").empty());

        sink.log.Clear();
        ASSERT_EQ(facade->Logoff(), 0);
        ASSERT_TRUE(LogOnAnn());
        ASSERT_EQ(facade->Logoff(), 0);
    }
}

// A success the logon did not ask for (the timestamp's answer as the last
// part, the login answered by another type) fails the logon at once, saying
// the answer could not be read; the next logon goes ahead.
TEST_F(ServerCommunicationLogonTest, AnUnexpectedSuccessFailsTheLogon) {
    const struct {
        const char* what;
        const char* rule;
    } cases[] = {
        {"timestamp as message 1 of 1",
         R"({"cmd": "next_answer", "type": 36, "action": "substitute", "part": 1, "parts": 1})"},
        {"login answered by another type",
         R"({"cmd": "next_answer", "type": 1, "action": "substitute", "answer_type": 65})"},
        {"timestamp answered by another type, every time it is asked",
         R"({"cmd": "next_answer", "type": 36, "action": "substitute", "answer_type": 65, )"
         R"("times": 0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.log.Clear();
        ASSERT_TRUE(Stand().Command(c.rule));
        ASSERT_EQ(facade->Logon("ann", "secret", ""), 0);
        ASSERT_TRUE(WaitForSink("OnLogonFailed"));
        EXPECT_EQ(sink.log.Matching("OnLogonFailed"),
                  std::vector<std::string>{"OnLogonFailed 0x84140102"});
        EXPECT_TRUE(sink.log.Matching("OnLoggedOn").empty());
        ASSERT_TRUE(WaitIdle());
        EXPECT_FALSE(facade->IsLoggedOn());
        ASSERT_EQ(facade->Logoff(), 0);
        ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_answers"})"));
        sink.log.Clear();
        ASSERT_TRUE(LogOnAnn());
        ASSERT_EQ(facade->Logoff(), 0);
    }
}

// Every way a server can mishandle the answer to either request of the logon
// (36 the timestamp, 1 the login) ends the logon once within its time-out:
// failed with a reason, or logged on when the request was asked again and
// truly answered. Nothing logs on without the login's own answer, and the
// next logon goes ahead.
TEST_F(ServerCommunicationLogonTest, EveryMishandledAnswerEndsTheLogonOnce) {
    ScopedNetworkPrefs prefs;
    prefs->m_srvrRspTimeout = 1;
    const struct {
        int type;
        const char* rule;
        const char* outcome;
    } cases[] = {
        {36, R"("action": "withhold")", "OnLogonFailed 0x88040105"},
        {36, R"("action": "fail", "error_code": "0x84140103")", "OnLogonFailed 0x84140103"},
        // Not the last part, of another type: ignored, and the timestamp is
        // asked for again.
        {36, R"("action": "substitute", "answer_type": 65)", "OnLoggedOn ann 7 0"},
        {36, R"("action": "substitute", "answer_type": 2)", "OnLogonFailed 0x88040105"},
        // The login's answer before the login was asked logs nothing on.
        {36, R"("action": "substitute", "answer_type": 22)", "OnLogonFailed 0x84140102"},
        {36, R"("action": "substitute", "answer_type": 22, "part": 2, "parts": 2)",
         "OnLogonFailed 0x84140102"},
        {36, R"("action": "no_msgtype")", "OnLogonFailed 0x88040105"},
        {36, R"("action": "on_topic")", "OnLogonFailed 0x88040105"},
        {1, R"("action": "withhold")", "OnLogonFailed 0x88040105"},
        {1, R"("action": "fail", "error_code": "0x84140103")", "OnLogonFailed 0x84140103"},
        {1, R"("action": "substitute", "answer_type": 65)", "OnLogonFailed 0x84140102"},
        {1, R"("action": "substitute", "answer_type": 2)", "OnLogonFailed 0x88040105"},
        {1, R"("action": "no_msgtype")", "OnLogonFailed 0x88040105"},
        {1, R"("action": "on_topic")", "OnLogonFailed 0x88040105"},
    };
    const auto outcomes = [this] {
        std::vector<std::string> ended;
        for (const char* prefix : {"OnLogonFailed", "OnConnectionLost", "OnLoggedOn"})
            for (const std::string& line : sink.log.Matching(prefix))
                ended.push_back(line);
        return ended;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.rule);
        sink.log.Clear();
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": )" + std::to_string(c.type) +
                                    ", " + c.rule + "}"));
        ASSERT_EQ(facade->Logon("ann", "secret", ""), 0);
        ASSERT_TRUE(WaitUntil([&] { return !outcomes().empty(); }, 8000));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(outcomes(), std::vector<std::string>{c.outcome});
        Stand().Command(R"({"cmd": "release", "type": )" + std::to_string(c.type) + "}");
        ASSERT_EQ(facade->Logoff(), 0);
        sink.log.Clear();
        ASSERT_TRUE(LogOnAnn());
        ASSERT_EQ(facade->Logoff(), 0);
    }
}

TEST_F(ServerCommunicationLogonTest, LogonWhilePausedResumesFirst) {
    CVsmMsg* pause = CVsmMsg::Allocate(MSG_PAUSE, 20);
    reinterpret_cast<uint8_t*>(pause)[16] = 1;
    facade->Pause(pause);
    ASSERT_TRUE(facade->IsPaused());
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-2), "Post/Receive Paused");
    ASSERT_TRUE(LogOnAnn());
    EXPECT_FALSE(facade->IsPaused());
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-2), std::nullopt);
    const auto lines = sink.log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "OnPaused");
    EXPECT_EQ(lines[1], "OnResumed");
}

TEST_F(ServerCommunicationLogonTest, AsksForIdSeedsWhenNoneAreStoredAndAlwaysForDeliveries) {
    RestartWithoutSeeds();
    const size_t before = RequestsOfType(23);
    ASSERT_TRUE(LogOnAnn());
    EXPECT_EQ(RequestsOfType(23), before + 1);
    ASSERT_EQ(facade->Logoff(), 0);

    // Seeds are stored now; a new logon of the same facade asks again (it
    // needed them once), a new facade does not.
    DestroyServerCommunication();
    facade = CreateServerCommunication();
    facade->SetEventsSink(&sink);
    sink.log.Clear();
    ASSERT_TRUE(LogOnAnn());
    EXPECT_EQ(RequestsOfType(23), before + 1);
    ASSERT_EQ(facade->Logoff(), 0);

    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    sink.log.Clear();
    facade->Logon("ann", "secret", "");
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(23) == before + 2; }));
    EXPECT_TRUE(WaitIdle());
}

TEST_F(ServerCommunicationLogonTest, LogoffSendsNoDeleteRequestAndForgetsTheUser) {
    ASSERT_TRUE(LogOnAnn());
    ASSERT_EQ(facade->Logoff(), 0);
    EXPECT_FALSE(facade->IsLoggedOn());
    EXPECT_EQ(CStatus::GetStatus()->GetUserId(), 0);
    EXPECT_EQ(CStatus::GetStatus()->GetUserName(), "");
    EXPECT_FALSE(GetMessageManager()->IsConnected());
    EXPECT_THAT(ControlRequests(), Not(HasSubstr(R"("kind": "delete")")));
    // Logging off again runs the whole sequence again.
    EXPECT_EQ(facade->Logoff(), 0);
    // And a new logon works.
    sink.log.Clear();
    EXPECT_TRUE(LogOnAnn());
}

} // namespace
} // namespace vsm::test

namespace vsm::test {
namespace {

TEST_F(ServerCommunicationLogonTest, PasswordAndItsDigestsReachNoLogOrAnswer) {
    // The Connect dialog hands the password over lower-cased.
    const std::string password = "pa55'word";
    ASSERT_TRUE(Stand().Command(R"({"cmd": "add_account", "name": "ann", "password": ")" +
                                password + R"(", "user_id": 7})"));
    facade->Logon("ann", password.c_str(), "");
    ASSERT_TRUE(WaitForSink("OnLoggedOn") && WaitIdle());
    const std::string digest = CLoginTxn::HexDigest(password);
    const std::string everything = testLog.Text() + Stand().Log() +
                                   Stand().Control(R"({"cmd": "requests", "count": 64})") +
                                   Stand().Control(R"({"cmd": "answers", "count": 64})");
    for (const std::string& secret : {password, std::string("Pa55'word"), digest}) {
        SCOPED_TRACE(secret);
        EXPECT_THAT(everything, Not(HasSubstr(secret)));
    }
    ASSERT_EQ(facade->Logoff(), 0);
}

} // namespace
} // namespace vsm::test
