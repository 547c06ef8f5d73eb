// What the server pushes and the transactions report, as the events sink and
// the main window see it.
#include "tests/server/FacadeFixture.h"

#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace vsm::test {
namespace {

class ServerCommunicationEventsTest : public FacadeFixture {
protected:
    // Sends a message of the type on the destination, with the properties
    // (a JSON fragment) and body.
    void Deliver(const std::string& destination, int type, const std::string& properties,
                 const std::string& bodyHex = "") {
        // The pieces form one JSON object. Type 5 with a chat text gives "MsgType": [3, 5],
        // "ChatText": and so on; with no properties, as for type 28, the comma must be left out or
        // the JSON would not parse.
        Stand().Command(R"({"cmd": "deliver", "destination": ")" + destination +
                        R"(", "properties": {"MsgType": [3, )" + std::to_string(type) + "]" +
                        (properties.empty() ? "" : ", " + properties) + R"(}, "body_hex": ")" +
                        bodyHex + "\"}");
    }
};

constexpr const char* kPublicChat = "t_com_vesmar_session_chat_public";

TEST_F(ServerCommunicationEventsTest, PushedMessagesReachTheSink) {
    const int32_t session = JoinNewSession();
    ASSERT_GT(session, 0);
    struct Case {
        int type;
        std::string properties;
        std::string bodyHex;
        std::string expected; // empty: the sink hears nothing
    };
    // The messages share one destination, so the sink call follows from type and properties, not
    // from the topic. In the first type 61 case the sink gets the body 0a0b0c with the requester's
    // id 9 appended as four bytes, 00000009. Type 26 for the session already held is not reported,
    // while 4711 is.
    const Case cases[] = {
        {5, R"("ChatText": [6, "hello"], "ChatType": [3, 0], "SrcUserId": [3, 9])", "",
         "OnChat 9 hello"},
        {6,
         R"("ChatText": [6, "psst"], "ChatType": [3, 0], "SrcUserId": [3, 9], )"
         R"("DestUserId": [3, 7])",
         "", "OnPrivateChat 9 7 psst"},
        {8, R"("EnterLeaveFlag": [1, true], "UserId": [3, 9], "UserName": [6, "bob"])", "",
         "OnUserJoined 9 bob"},
        {8, R"("EnterLeaveFlag": [1, false], "UserId": [3, 9], "UserName": [6, "bob"])", "",
         "OnUserLeft 9"},
        {26, R"("SessionId": [3, 4711])", "", "OnLoadSessionRequest 4711"},
        {26, R"("SessionId": [3, )" + std::to_string(session) + "]", "", ""},
        {28, "", "0000000130", "OnSessionCreatedOrDeleted {00000000-0000-0000-0000-000000000000}"},
        {49, R"("PermissionLevel": [3, 2], "UserId": [3, 7], "SessionId": [3, 12])", "",
         "OnPermissionsChanged 2 7 12"},
        // A post by another user without changes only moves the version on.
        {21, R"("UserId": [3, 9], "SessionVersion": [3, 5])", "00000000", ""},
        {60, R"("NewOwnerId": [3, 9], "BodySize": [3, 3])", "0a0b0c", "OnSetOwnership 0a0b0c 9"},
        {61,
         R"("SessionId": [3, 12], "SrcUserId": [3, 9], "DestUserId": [3, 7], "BodySize": [3, 3])",
         "0a0b0c", "OnRequestOwnership 0a0b0c00000009 9"},
        // Our own request, echoed by the topic, is not for us.
        {61,
         R"("SessionId": [3, 12], "SrcUserId": [3, 7], "DestUserId": [3, 9], "BodySize": [3, 3])",
         "0a0b0c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        sink.log.Clear();
        Deliver(kPublicChat, c.type, c.properties, c.bodyHex);
        // A chat line behind it marks that the case's message was handled.
        Deliver(kPublicChat, 5, R"("ChatText": [6, "marker"], "SrcUserId": [3, 1])");
        ASSERT_TRUE(WaitForSink("OnChat 1 marker"));
        const auto lines = sink.log.Lines();
        // A silent case leaves just the marker, so a single line proves that nothing else was
        // reported. Otherwise the case's line has to come first, ahead of the marker.
        if (c.expected.empty()) {
            EXPECT_EQ(lines.size(), 1u);
        } else {
            EXPECT_EQ(lines.front(), c.expected);
        }
    }
    // The type 21 case reported nothing; its SessionVersion of 5 shows here that it was still
    // processed.
    EXPECT_EQ(facade->GetSessionVersion(), 5);
}

TEST_F(ServerCommunicationEventsTest,
       RemoteLogoffGoesToTheMainWindowWithTheServersReasonInCollaboration) {
    ASSERT_TRUE(LogOnAnn());
    Stand().Command(R"({"cmd": "publish", "destination": "t_com_vesmar_system_ajc", )"
                    R"("properties": {"MsgType": [3, 4], "UserName": [6, "ann"], )"
                    R"("Timestamp": [6, "0"], "Reason": [6, "elsewhere"]}})");
    // The selector carries this logon's timestamp: a stale one reaches nobody.
    Pump(200);
    EXPECT_EQ(logoffsPosted.load(), 0);

    const std::string subscriptions = Subscriptions();
    // The label searched for is 16 characters long, so this is the position of the stamp's first
    // character; the stamp runs up to the next apostrophe. Taking it from the live subscription
    // lets push match this logon's selector.
    const size_t at = subscriptions.find("Timestamp like '") + 16;
    const std::string stamp = subscriptions.substr(at, subscriptions.find('\'', at) - at);
    auto push = [&] {
        Stand().Command(R"({"cmd": "publish", "destination": "t_com_vesmar_system_ajc", )"
                        R"("properties": {"MsgType": [3, 4], "UserName": [6, "ann"], )"
                        R"("Timestamp": [6, ")" +
                        stamp + R"("], "Reason": [6, "elsewhere"]}})");
    };
    push();
    ASSERT_TRUE(WaitUntil([&] { return logoffsPosted.load() == 1; }));
    // The sink keeps the server's reason for that log-off.
    EXPECT_EQ(sink.log.Matching("OnRemoteLogoff"),
              std::vector<std::string>{"OnRemoteLogoff elsewhere"});
    sink.log.Clear();

    // In this mode the same push still reaches the sink but adds no log-off for the main window,
    // so the count stays at 1.
    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    push();
    ASSERT_TRUE(WaitForSink("OnRemoteLogoff"));
    EXPECT_EQ(sink.log.Matching("OnRemoteLogoff"),
              std::vector<std::string>{"OnRemoteLogoff elsewhere"});
    EXPECT_EQ(logoffsPosted.load(), 1);
}

TEST_F(ServerCommunicationEventsTest, RefusedLogonsLogOffUnlessTheLinkOrStudioFailed) {
    const struct {
        uint32_t error;
        int logoffs;
    } cases[] = {{0x88040108, 0}, {0x84140100, 0}, {0x88040106, 1}, {0x84140115, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        logoffsPosted = 0;
        sink.log.Clear();
        facade->FireOnLogonFailed(static_cast<int32_t>(c.error));
        // Time for a posted log-off to arrive. The cases that expect 0 need it as much as the
        // others, since a late one would otherwise go unnoticed.
        Pump(50);
        EXPECT_EQ(sink.log.Lines(),
                  std::vector<std::string>{"OnLogonFailed " + RecordingServer::Hex(c.error)});
        EXPECT_EQ(logoffsPosted.load(), c.logoffs);
    }
}

TEST_F(ServerCommunicationEventsTest, ServerMessageBoxDoesNotHoldTheLink) {
    ASSERT_TRUE(LogOnAnn());
    ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 42, "action": "fail", )"
                                R"("error_code": "0x88040100", "reason": "Gone", )"
                                R"("message_box": true})"));
    // The user reads the box while three more pings are answered: longer than
    // a ping may stay unanswered.
    auto pingsAnswered = [this] {
        // The label is 12 characters long, and atoi stops after the digits that follow it. A
        // missing label gives -1.
        const std::string answer = Stand().Control(R"({"cmd": "pings"})");
        const size_t at = answer.find("\"answered\": ");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 12);
    };
    sink.whileShowingServerMessage = [&] {
        // Counted once the box is up, so the three further pings have to be answered while this
        // call is still blocked.
        const int before = pingsAnswered();
        EXPECT_TRUE(Eventually([&] { return pingsAnswered() >= before + 3; }));
    };
    facade->RequestUrl(12, 1);
    ASSERT_TRUE(WaitForSink("OnServerMessage Gone"));
    Pump(500);
    EXPECT_TRUE(GetMessageManager()->IsConnected());
    EXPECT_TRUE(sink.log.Matching("OnReconnecting").empty());
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
}

TEST_F(ServerCommunicationEventsTest, RelaysKeepThePostStateAndTheViewNumber) {
    // Both starts are relayed with the same line, but just the one passed true marks a post as in
    // progress.
    facade->FireOnPostStart(false);
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    facade->FireOnPostStart(true);
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_IN_PROGRESS);
    facade->FireOnPostComplete(0, "done", nullptr);
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    const int32_t version = facade->GetSessionVersion();
    facade->IncrementPostCount();
    EXPECT_EQ(facade->GetSessionVersion(), version + 1);
    EXPECT_THAT(sink.log.Lines(),
                ElementsAre("OnPostStart", "OnPostStart", "OnPostComplete 0x0 done"));
}

TEST_F(ServerCommunicationEventsTest, PostedSinkCallsAreDroppedOnceTheFacadeIsGone) {
    // Reported on another thread, as the transactions do; run on this one.
    std::thread([this] {
        facade->FireOnUpdateAvailable("http://127.0.0.1/update");
        facade->SetUrl("HELP", "http://127.0.0.1/help");
    }).join();
    // The calls have returned, yet the sink has heard nothing: they wait in this thread's queue,
    // which has not been run since. With the facade destroyed before Pump runs that queue, they
    // must come to nothing.
    EXPECT_TRUE(sink.log.Lines().empty());
    DestroyServerCommunication();
    facade = nullptr;
    Pump(100);
    EXPECT_TRUE(sink.log.Lines().empty());

    // A facade that lives hands them on.
    facade = CreateServerCommunication();
    // The sink was given to the destroyed facade, so the new one has to be told of it.
    facade->SetEventsSink(&sink);
    std::thread([this] { facade->FireOnUpdateAvailable("http://127.0.0.1/update"); }).join();
    ASSERT_TRUE(WaitForSink("OnUrlReceived"));
    EXPECT_EQ(sink.log.Lines(), std::vector<std::string>{"OnUrlReceived http://127.0.0.1/update"});
}

} // namespace
} // namespace vsm::test
