// A lost link rebuilt without logging off, against the stand-in server, which
// drops the link and refuses connections on request. The tests play the user
// of the reconnect window and ask for the next attempt at once.
#include "tests/server/FacadeFixture.h"
#include "tests/support/ScopedNetworkPrefs.h"

#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "progress/ProgressHandler.h"
#include "tests/support/BlockedWaits.h"
#include "tests/support/Occurrences.h"
#include "tests/transport/HangingListener.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace vsm::test {
namespace {

constexpr const char* kCustomType = "{0a0b0c0d-1111-2222-3333-444455556666}";

class ServerCommunicationReconnectTest : public FacadeFixture {
protected:
    // In a session, with the session updates subscribed.
    int32_t JoinAndReceive() {
        const int32_t session = JoinNewSession();
        if (session > 0)
            facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
        return session;
    }
    void RegisterCustomType() {
        CVsmMsg* block = CVsmMsg::Allocate(MSG_REGISTER_CUSTOM_DATA_TYPE, 32);
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, CId(kCustomType).GetData(), 16);
        facade->RegisterCustomDataType(block);
    }
    void Refuse(bool on) {
        Stand().Command(std::string(R"({"cmd": "refuse_connections", "on": )") +
                        (on ? "true" : "false") + "}");
    }
    void Drop() { Stand().Command(R"({"cmd": "drop"})"); }
    // The types of the stand-in's latest requests, oldest first.
    std::vector<int> RequestTypes() {
        const std::string answer = Stand().Control(R"({"cmd": "requests", "count": 64})");
        std::vector<int> types;
        for (size_t at = answer.find("\"MsgType\": "); at != std::string::npos;
             at = answer.find("\"MsgType\": ", at + 1))
            types.push_back(std::stoi(answer.substr(at + 11)));
        return types;
    }
    // Another user's post committed: the session one version on, announced
    // to every member subscribed to its updates. The stand-in's answer says
    // how many it reached.
    std::string CommitOfAnotherUser(int32_t session) {
        const std::string bumped = Stand().Control(R"({"cmd": "bump_version", "session_id": )" +
                                                   std::to_string(session) + "}");
        return Announce(session, std::stoi(bumped.substr(bumped.find("\"version\": ") + 11)));
    }
    // The announcement alone, as a server that repeats or replays one sends it.
    std::string Announce(int32_t session, int32_t version) {
        return Stand().Control(
            R"({"cmd": "publish", "destination": "t_com_vesmar_session_updates", )"
            R"("properties": {"MsgType": [3, 21], "SessionId": [3, )" +
            std::to_string(session) + R"(], "UserId": [3, 8], "SessionVersion": [3, )" +
            std::to_string(version) + R"(]}, "body": "00000000"})");
    }
    // The stand-in answers the next join but holds the answer: what the test
    // does until it releases it comes after the server read the version.
    void HoldTheNextJoinAnswer() {
        Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "withhold"})");
    }
    bool WaitJoinAnswerHeld() {
        return WaitUntil([this] {
            return Stand().Control(R"({"cmd": "held"})").find("\"type\": 2") != std::string::npos;
        });
    }
    void ReleaseJoinAnswer() { Stand().Command(R"({"cmd": "release", "type": 2})"); }
    bool WaitRejoined() {
        return WaitForSink("OnResetProgress", 8000) &&
               WaitUntil([this] { return !Handler().IsBlocked() && !Handler().IsBusy(); });
    }
};

TEST_F(ServerCommunicationReconnectTest, DroppedLinkIsRebuiltAndTheSessionRejoined) {
    ASSERT_GT(JoinAndReceive(), 0);
    RegisterCustomType();
    ASSERT_TRUE(WaitIdle());
    const size_t before = RequestTypes().size();

    const auto dropped = std::chrono::steady_clock::now();
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnecting"));
    // Work asked for meanwhile waits for the rejoin and then runs.
    const int32_t url = facade->RequestUrl(3, 1);
    EXPECT_NE(url, 0);
    ASSERT_TRUE(WaitRejoined());
    const auto rejoined = std::chrono::steady_clock::now();
    RecordProperty(
        "drop_to_rejoin_ms",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(rejoined - dropped).count()));

    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    EXPECT_TRUE(sink.log.Matching("OnSessionLeft").empty());
    // The logon's welcome is not said again in the chat.
    EXPECT_TRUE(sink.log.Matching("OnChat 0 ").empty()) << sink.log.Matching("OnChat 0 ").size();
    EXPECT_EQ(facade->GetReconnectDelay(), 0);
    EXPECT_TRUE(facade->IsLoggedOn());
    // Login, the custom type, then the rejoin; the waiting request after them,
    // sent once the rejoin is in, so it may reach the stand-in a moment later.
    // (Id seeds first when this installation has none yet.)
    const std::vector<int> expected = {36, 1, 7, 2, 42};
    std::vector<int> after;
    WaitUntil([&] {
        const std::vector<int> types = RequestTypes();
        after.assign(types.begin() + static_cast<long>(before), types.end());
        if (!after.empty() && after.front() == 23)
            after.erase(after.begin());
        return after.size() >= expected.size();
    });
    EXPECT_EQ(after, expected);
    const std::string subscriptions = Subscriptions();
    EXPECT_THAT(subscriptions, HasSubstr("t_com_vesmar_session_system"));
    EXPECT_THAT(subscriptions, HasSubstr("t_com_vesmar_session_updates"));
    EXPECT_THAT(subscriptions, HasSubstr("t_com_vesmar_system_ajc"));
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
}

// A server that takes the rejoin and never answers it: the attempt fails at
// the answer's time-out and says so, rather than asking again and again with
// the work held behind it; the user's next attempt rejoins.
TEST_F(ServerCommunicationReconnectTest, AnUnansweredRejoinFailsTheAttemptAtItsTimeOut) {
    ASSERT_GT(JoinAndReceive(), 0);
    ASSERT_TRUE(WaitIdle());
    ScopedNetworkPrefs prefs;
    prefs->m_srvrRspTimeout = 1;
    HoldTheNextJoinAnswer();
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 8000));
    EXPECT_EQ(facade->GetReconnectFailure(), "The server did not answer.");
    EXPECT_TRUE(Handler().IsBlocked()) << "the work waits for the next attempt";
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    EXPECT_EQ(facade->GetReconnectFailure(), "");
}

// A server that takes the rebuilt link and leaves its first request (the
// subscription) unanswered: the attempt ends at that request's time-out and
// says so, instead of logging on behind it and waiting out the login's too.
TEST_F(ServerCommunicationReconnectTest, ASilentServerEndsTheAttemptAtTheFirstUnansweredRequest) {
    ASSERT_GT(JoinAndReceive(), 0);
    ASSERT_TRUE(WaitIdle());
    ScopedNetworkPrefs prefs;
    prefs->m_cntlMsgRspTimeout = 1;
    const size_t before = RequestTypes().size();
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 8000));
    EXPECT_EQ(facade->GetReconnectFailure(), "The server did not answer.");
    const std::vector<int> types = RequestTypes();
    EXPECT_EQ(std::vector<int>(types.begin() + static_cast<long>(before), types.end()),
              std::vector<int>{})
        << "nothing is asked behind the unanswered subscription";
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_EQ(facade->GetReconnectFailure(), "");
}

// The rebuilt link goes while its subscription waits for the answer (as one
// taken by a server that is dying, whose closing listener resets it): the
// attempt ends at once, saying the server cannot be reached, rather than
// waiting out the subscription's time-out with the loss swallowed.
TEST_F(ServerCommunicationReconnectTest,
       ARebuiltLinkLostBeforeItsSubscriptionIsAnsweredEndsTheAttempt) {
    ASSERT_GT(JoinAndReceive(), 0);
    ASSERT_TRUE(WaitIdle());
    ScopedNetworkPrefs prefs;
    prefs->m_cntlMsgRspTimeout = 120;
    const auto ignored = [this] {
        return vsm::test::Occurrences(Stand().Log(), "control request ignored");
    };
    const size_t before = ignored();
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    Drop();
    ASSERT_TRUE(WaitUntil([&] { return ignored() == before + 1; }, 8000));
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 8000));
    EXPECT_EQ(facade->GetReconnectFailure(), "The server cannot be reached.");
    EXPECT_EQ(sink.log.Matching("OnReconnecting").size(), 1u);
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_EQ(facade->GetReconnectFailure(), "");
}

TEST_F(ServerCommunicationReconnectTest, SessionThatMovedOnIsReportedAndStillRestored) {
    const int32_t session = JoinAndReceive();
    ASSERT_GT(session, 0);
    Refuse(true);
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60"));
    Stand().Command(R"({"cmd": "bump_version", "session_id": )" + std::to_string(session) + "}");
    Refuse(false);
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x8804012D"});
    EXPECT_THAT(testLog.Text(), HasSubstr("Couldn't reconnect.  Server session revision is 1 "
                                          "whereas client revision is 0"));
    EXPECT_THAT(Subscriptions(), HasSubstr("t_com_vesmar_session_updates"));
}

// Another user commits just after the rejoin read the session's version:
// the change is not in the version the rejoin compares, so it must reach this
// copy as an announcement, and the versions then agree.
TEST_F(ServerCommunicationReconnectTest, ACommitRightAfterTheRejoinsReadIsAnnounced) {
    const int32_t session = JoinAndReceive();
    ASSERT_GT(session, 0);
    HoldTheNextJoinAnswer();
    Drop();
    ASSERT_TRUE(WaitJoinAnswerHeld());
    EXPECT_THAT(CommitOfAnotherUser(session), HasSubstr("\"count\": 1"));
    ReleaseJoinAnswer();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    EXPECT_EQ(facade->GetSessionVersion(), 1);
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
}

// An announcement the copy already holds (one replayed from before the loss,
// or one repeated while the rejoin's answer is awaited) is no step: counted,
// it would report a difference that is not there and end the logon.
TEST_F(ServerCommunicationReconnectTest, ARepeatedAnnouncementWhileRejoiningCountsOnce) {
    const int32_t session = JoinAndReceive();
    ASSERT_GT(session, 0);
    CommitOfAnotherUser(session);
    ASSERT_TRUE(WaitUntil([this] { return facade->GetSessionVersion() == 1; }));
    HoldTheNextJoinAnswer();
    Drop();
    ASSERT_TRUE(WaitJoinAnswerHeld());
    EXPECT_THAT(Announce(session, 1), HasSubstr("\"count\": 1"));
    CommitOfAnotherUser(session);
    Announce(session, 2);
    ReleaseJoinAnswer();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    EXPECT_EQ(facade->GetSessionVersion(), 2);
}

// A change missed while the link was down stays a difference when a later
// change is announced before the rejoin's answer: taking the announced
// version whole would hide the missed one.
TEST_F(ServerCommunicationReconnectTest,
       AChangeMissedWhileDownIsReportedDespiteALaterAnnouncement) {
    const int32_t session = JoinAndReceive();
    ASSERT_GT(session, 0);
    Refuse(true);
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60"));
    EXPECT_THAT(CommitOfAnotherUser(session), HasSubstr("\"count\": 0"));
    HoldTheNextJoinAnswer();
    Refuse(false);
    facade->Reconnect();
    ASSERT_TRUE(WaitJoinAnswerHeld());
    CommitOfAnotherUser(session);
    ReleaseJoinAnswer();
    ASSERT_TRUE(WaitForSink("OnConnectionLost"));
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x8804012D"});
}

// A server that lost the session answers the rejoin without one: the work
// held for the rejoin ends reporting its failure and the user is told. The
// rejoin is no longer awaited, so a session loaded next takes its own version
// instead of counting it as steps of the one that went.
// A rejoin answered with a success of another type rejoined nothing: the
// attempt fails, and the next one rejoins and releases the work.
TEST_F(ServerCommunicationReconnectTest, ARejoinAnsweredByAnotherTypeFailsTheAttempt) {
    ASSERT_GT(JoinAndReceive(), 0);
    ASSERT_TRUE(WaitIdle());
    Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "substitute", )"
                    R"("answer_type": 65})");
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 8000));
    EXPECT_EQ(facade->GetReconnectFailure(), "The server sent a message this program cannot read.");
    EXPECT_TRUE(Handler().IsBlocked()) << "the work waits for the next attempt";
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
}

// A rejoin answered for another session than the one held rejoined nothing:
// taken, the held session's work would go on as if restored. The attempt
// fails as an answer that cannot be read, and the next one rejoins.
TEST_F(ServerCommunicationReconnectTest, ARejoinAnsweredForAnotherSessionFailsTheAttempt) {
    const int32_t session = JoinAndReceive();
    ASSERT_GT(session, 0);
    ASSERT_TRUE(WaitIdle());
    Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "other_session"})");
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 8000));
    EXPECT_EQ(facade->GetReconnectFailure(), "The server sent a message this program cannot read.");
    EXPECT_TRUE(Handler().IsBlocked()) << "the work waits for the next attempt";
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), session);
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), session);
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
}

// A session creation awaiting its answer when the link drops is not asked
// again on the rebuilt link, where it could create a second session: it ends
// as unanswered, and the session held is rejoined.
TEST_F(ServerCommunicationReconnectTest, ACreationAwaitingItsAnswerIsNotAskedAgainAfterTheRebuild) {
    ASSERT_GT(JoinAndReceive(), 0);
    ASSERT_TRUE(WaitIdle());
    // Far off: the rebuild, not the time-out, is to end the wait.
    ScopedNetworkPrefs prefs;
    prefs->m_srvrRspTimeout = 30;
    Stand().Command(R"({"cmd": "next_answer", "type": 39, "action": "withhold"})");
    ASSERT_TRUE(facade->CreateSession("Take 2", 1, 1, 1));
    ASSERT_TRUE(WaitUntil([this] {
        return Stand().Control(R"({"cmd": "held"})").find("\"type\": 39") != std::string::npos;
    }));
    Drop();
    ASSERT_TRUE(WaitForSink("OnLoadSessionFailed 0x88040105", 8000));
    ASSERT_TRUE(WaitRejoined());
    const std::vector<int> types = RequestTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), 39), 1);
    EXPECT_TRUE(sink.log.Matching("OnSessionLoaded").empty());
    Stand().Command(R"({"cmd": "forget_answers"})");
}

// A rejoin the server refuses for a reason another attempt cannot change ends
// the reconnect with that reason, releasing the work held for it; one that
// may pass later leaves the user to try again.
TEST_F(ServerCommunicationReconnectTest, ARejoinRefusedForGoodEndsTheReconnect) {
    const struct {
        uint32_t code;
        bool final;
    } cases[] = {
        {0x88040109, true},  // no longer permitted into the session
        {0x88040100, true},  // no such session
        {0x88040133, true},  // the account suspended
        {0x84140103, false}, // the server's own trouble
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        sink.log.Clear();
        ASSERT_GT(JoinAndReceive(), 0);
        ASSERT_TRUE(WaitIdle());
        Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "fail", "error_code": )" +
                        std::to_string(c.code) + "}");
        Drop();
        if (c.final) {
            ASSERT_TRUE(WaitForSink("OnConnectionLost", 8000));
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", c.code);
            EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
                      std::vector<std::string>{std::string("OnConnectionLost ") + code});
            EXPECT_TRUE(sink.log.Matching("OnReconnectFailed").empty());
            EXPECT_TRUE(
                WaitUntil([this] { return !Handler().IsBlocked() && !Handler().IsBusy(); }));
        } else {
            ASSERT_TRUE(WaitForSink("OnReconnectFailed 60", 8000));
            EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
            facade->Reconnect();
            ASSERT_TRUE(WaitRejoined());
        }
        ASSERT_EQ(facade->Logoff(), 0);
    }
}

// The delivery's progress has an id of its own: a reconnect attempt leaves it.
TEST_F(ServerCommunicationReconnectTest, AReconnectLeavesTheDeliverysProgress) {
    ASSERT_GT(JoinAndReceive(), 0);
    ASSERT_TRUE(WaitIdle());
    CProgressHandler* progress = CProgressHandler::GetInstance();
    progress->AddAggregateTask(-4, "Sending", "Take 1 stems", 1000, false, nullptr);
    Refuse(true);
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60"));
    Refuse(false);
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_NE(progress->GetTaskText(-4), std::nullopt);
    progress->RemoveTask(-4);
}

TEST_F(ServerCommunicationReconnectTest, ARejoinAnsweredWithoutTheSessionEndsTheHeldWork) {
    const int32_t session = JoinAndReceive();
    ASSERT_GT(session, 0);
    CommitOfAnotherUser(session);
    CommitOfAnotherUser(session);
    ASSERT_TRUE(WaitUntil([this] { return facade->GetSessionVersion() == 2; }));
    const std::string added = Stand().Control(R"({"cmd": "add_session", "name": "Take 2", )"
                                              R"("users": [[7, "ann"]]})");
    const int32_t other = std::stoi(added.substr(added.find("\"session_id\": ") + 14));
    const auto load = [this, other] {
        CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &other, 4);
        facade->LoadSession(block);
    };
    Refuse(true);
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60"));
    load();
    ASSERT_TRUE(Handler().HasQueuedNormalTxns());
    Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "no_session"})");
    Refuse(false);
    facade->Reconnect();

    ASSERT_TRUE(WaitForSink("OnConnectionLost", 8000));
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x8804012D"});
    EXPECT_TRUE(WaitForSink("OnLoadSessionFailed 0x40103"));
    EXPECT_TRUE(WaitUntil([this] {
        return !Handler().IsBlocked() && !Handler().HasQueuedNormalTxns() && !Handler().IsBusy();
    }));
    EXPECT_THAT(testLog.Text(), HasSubstr("The session no longer exists on the server"));

    sink.log.Clear();
    load();
    ASSERT_TRUE(WaitForSink("OnSessionLoaded"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(facade->GetSessionVersion(), 0);
}

// An answer without a session that no awaited rejoin asked for (a join still
// running, a rejoin given up) says nothing about the session held: it must
// not end the logon nor the work of that session.
TEST_F(ServerCommunicationReconnectTest, AStrayAnswerWithoutTheSessionIsIgnored) {
    const int32_t session = JoinAndReceive();
    ASSERT_GT(session, 0);
    ASSERT_TRUE(WaitUntil([this] { return facade->IsReceivingSessionUpdates(); }));
    ASSERT_TRUE(WaitIdle());
    static_cast<IJMSEvents*>(facade)->OnRejoinedNoSession();
    CommitOfAnotherUser(session);
    ASSERT_TRUE(WaitUntil([this] { return facade->GetSessionVersion() == 1; }));
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    EXPECT_THAT(testLog.Text(), Not(HasSubstr("The session no longer exists on the server")));
}

TEST_F(ServerCommunicationReconnectTest, LossOutsideASessionEndsTheLogonUntilTheNextSession) {
    ASSERT_TRUE(LogOnAnn());
    Drop();
    ASSERT_TRUE(WaitForSink("OnConnectionLost"));
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x84140100"});
    EXPECT_TRUE(sink.log.Matching("OnReconnecting").empty());
    EXPECT_FALSE(facade->IsReconnecting());

    // The control services log off and on again; a loss in a session is then
    // rebuilt.
    ASSERT_EQ(facade->Logoff(), 0);
    sink.log.Clear();
    ASSERT_GT(JoinAndReceive(), 0);
    Drop();
    EXPECT_TRUE(WaitForSink("OnReconnecting"));
    EXPECT_TRUE(WaitRejoined());
}

// A frame that cannot be read ends the link like a drop; the logon then ends
// saying why, and the next loss of the next logon is an ordinary one again.
TEST_F(ServerCommunicationReconnectTest, AnUnreadableFrameOutsideASessionEndsTheLogonSayingSo) {
    ASSERT_TRUE(LogOnAnn());
    Stand().Command(R"({"cmd": "malformed", "kind": "property_type"})");
    ASSERT_TRUE(WaitForSink("OnConnectionLost"));
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x84140102"});
    ASSERT_EQ(facade->Logoff(), 0);
    sink.log.Clear();
    ASSERT_TRUE(LogOnAnn());
    Drop();
    ASSERT_TRUE(WaitForSink("OnConnectionLost"));
    EXPECT_EQ(sink.log.Matching("OnConnectionLost"),
              std::vector<std::string>{"OnConnectionLost 0x84140100"});
}

TEST_F(ServerCommunicationReconnectTest, RefusedAttemptsDoubleTheDelayUpToAnHour) {
    ASSERT_GT(JoinAndReceive(), 0);
    Refuse(true);
    Drop();
    const int expected[] = {60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        if (i > 0)
            facade->Reconnect();
        ASSERT_TRUE(WaitForSink("OnReconnectFailed " + std::to_string(expected[i])));
        sink.log.Clear();
        EXPECT_TRUE(Handler().IsBlocked());
        EXPECT_FALSE(facade->IsReconnecting());
    }
    Refuse(false);
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_EQ(facade->GetReconnectDelay(), 0);

    // The next loss starts from a minute again.
    Refuse(true);
    Drop();
    EXPECT_TRUE(WaitForSink("OnReconnectFailed 60"));
    Refuse(false);
}

// Between a failed attempt and the next, work held back for the link says so
// in the status, above its own progress; the next attempt and the rejoin take
// the text away.
TEST_F(ServerCommunicationReconnectTest, WorkHeldForTheLinkShowsItWaitsToReconnect) {
    ASSERT_GT(JoinAndReceive(), 0);
    const auto status = [] { return CProgressHandler::GetInstance()->GetStatusText().first; };
    Refuse(true);
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60"));
    EXPECT_NE(status(), "Waiting to reconnect...") << "nothing waits yet";
    RegisterCustomType();
    ASSERT_TRUE(Handler().HasQueuedNormalTxns());
    sink.whileReconnecting = [&] {
        EXPECT_NE(status(), "Waiting to reconnect...") << "the attempt shows its own progress";
    };
    facade->Reconnect();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 120"));
    EXPECT_EQ(status(), "Waiting to reconnect...");
    sink.whileReconnecting = nullptr;
    Refuse(false);
    facade->Reconnect();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_NE(status(), "Waiting to reconnect...");
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-5), std::nullopt);
}

TEST_F(ServerCommunicationReconnectTest, ManyDetectorsStartOneWorker) {
    ASSERT_GT(JoinAndReceive(), 0);
    Refuse(true);
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 60"));
    sink.log.Clear();
    // The attempt stays open until every detector has reported.
    std::promise<void> allReported;
    std::shared_future<void> reported = allReported.get_future().share();
    sink.whileReconnecting = [reported] { reported.wait(); };
    std::vector<std::thread> detectors;
    for (int i = 0; i < 8; ++i)
        detectors.emplace_back([this] { facade->Reconnect(); });
    for (std::thread& detector : detectors)
        detector.join();
    allReported.set_value();
    ASSERT_TRUE(WaitForSink("OnReconnectFailed 120"));
    Pump(300);
    EXPECT_EQ(sink.log.Matching("OnReconnecting").size(), 1u);
    EXPECT_EQ(sink.log.Matching("OnReconnectFailed").size(), 1u);
    Refuse(false);
}

TEST_F(ServerCommunicationReconnectTest, LogoffDuringAnAttemptStopsItAndReleasesTheWork) {
    ASSERT_GT(JoinAndReceive(), 0);
    // The user gives up while the attempt runs.
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnecting"));
    ASSERT_EQ(facade->Logoff(), 0);
    EXPECT_FALSE(Handler().IsBlocked());
    EXPECT_TRUE(WaitUntil([this] { return !facade->IsReconnecting(); }));
    EXPECT_FALSE(facade->IsLoggedOn());
    // A new logon runs normally.
    sink.log.Clear();
    EXPECT_TRUE(LogOnAnn());
    if (HasFailure()) {
        std::printf("%s\n", Stand().Log().c_str());
        std::printf("%s\n", testLog.Text().c_str());
    }
}

TEST_F(ServerCommunicationReconnectTest, LogoffDuringAConnectThatHangsEndsTheAttempt) {
    HangingListener hanging;
    if (!hanging.Hangs())
        GTEST_SKIP() << "this system completes every handshake";
    ASSERT_GT(JoinAndReceive(), 0);
    // A connect that would wait an hour: only the logoff can end it.
    const uint32_t connectTimeout = GetNetworkPrefs()->m_connectTimeout.exchange(3600);
    GetPreferences()->SetLong(kServerSection, kServerPortKey, hanging.Port());
    BlockedWaits blockedWaits;
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnecting"));
    // The attempt's connect now waits in the handshake: for the socket to
    // become writable, with no peer yet.
    ASSERT_TRUE(blockedWaits.WaitFor(
        [](const BlockedWait& wait) { return wait.events == POLLOUT && wait.peerPort == 0; }));
    ASSERT_EQ(facade->Logoff(), 0);
    EXPECT_TRUE(WaitUntil([this] { return !facade->IsReconnecting() && !Handler().IsBusy(); }));
    EXPECT_FALSE(Handler().IsBlocked());
    EXPECT_FALSE(facade->IsLoggedOn());
    GetNetworkPrefs()->m_connectTimeout = connectTimeout;
    GetPreferences()->SetLong(kServerSection, kServerPortKey, Stand().Port());
    sink.log.Clear();
    EXPECT_TRUE(LogOnAnn());
}

TEST_F(ServerCommunicationReconnectTest, WithoutPingsThePeersCloseStillStartsTheRebuild) {
    Stand().Command(R"({"cmd": "do_pings", "on": false})");
    const int32_t session = JoinAndReceive();
    Stand().Command(R"({"cmd": "do_pings", "on": true})");
    ASSERT_GT(session, 0);
    EXPECT_THAT(testLog.Text(), Not(HasSubstr("Pings enabled")));
    Drop();
    ASSERT_TRUE(WaitRejoined());
    EXPECT_EQ(sink.log.Matching("OnReconnecting").size(), 1u);
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    EXPECT_EQ(CStatus::GetStatus()->GetSessionId(), session);
}

TEST_F(ServerCommunicationReconnectTest, ReconnectWhilePausedKeepsThePause) {
    ASSERT_GT(JoinAndReceive(), 0);
    CVsmMsg* pause = CVsmMsg::Allocate(MSG_PAUSE, 20);
    reinterpret_cast<uint8_t*>(pause)[16] = 1;
    facade->Pause(pause);
    Drop();
    ASSERT_TRUE(WaitForSink("OnResetProgress", 8000));
    EXPECT_TRUE(facade->IsPaused());
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
}

TEST_F(ServerCommunicationReconnectTest, DestroyedDuringAnAttempt) {
    ASSERT_GT(JoinAndReceive(), 0);
    Refuse(true);
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnecting"));
    DestroyServerCommunication();
    facade = nullptr;
    Refuse(false);
}

// A later loss starts the next attempt while the worker of one the user gave
// up is still on its way out: that worker must not take up its attempt again.
TEST_F(ServerCommunicationReconnectTest, AnAbandonedAttemptStaysAbandonedWhenTheNextStarts) {
    ASSERT_GT(JoinAndReceive(), 0);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    sink.whileReconnecting = [released] { released.wait(); };
    Drop();
    ASSERT_TRUE(WaitForSink("OnReconnecting"));
    ASSERT_EQ(facade->Logoff(), 0);
    ASSERT_GT(JoinAndReceive(), 0);
    sink.log.Clear();
    std::thread detector([this] { facade->Reconnect(); });
    Pump(200);
    release.set_value();
    detector.join();
    ASSERT_TRUE(WaitRejoined());
    Pump(500);
    // One attempt: one rejoin.
    EXPECT_EQ(sink.log.Matching("OnResetProgress").size(), 1u);
    EXPECT_FALSE(Handler().IsBlocked());
}

// The facade's destruction ends the link before it lets the transaction
// handler go; a connect that this wakes reports on the handler's thread while
// the handler is already unregistered. Every such report leaves quietly.
TEST_F(ServerCommunicationReconnectTest, ConnectReportsAfterTheHandlerWentTouchNothing) {
    ASSERT_GT(JoinAndReceive(), 0);
    DestroyTxnHandler();
    EXPECT_EQ(facade->OnConnected(), 0);
    facade->OnReconnected();
    facade->OnReconnectFailed(VSM_E_CONNECTION);
    facade->OnSneak(0);
    EXPECT_FALSE(facade->IsReconnecting());
}

} // namespace
} // namespace vsm::test
