// Frames the stand-in server encodes with its own codec, through the message
// manager and the listeners, into the recording server communication.
#include "tests/transactions/StandInFixture.h"
#include "tests/transactions/WireFrame.h"
#include "transactions/JoinSessionTxn.h"
#include "transactions/Listener.h"
#include "transactions/PostNotificationMsg.h"
#include "transactions/PublicChatMsg.h"
#include "transactions/RequestUrlTxn.h"

namespace {

using namespace std::chrono_literals;

const char* const kTopic = "t_com_vesmar_session_system";

class StandInFramesTest : public vsm::test::StandInFixture {
protected:
    // The log is empty when a test body starts, since LogOn clears it as its last step. The sink
    // is set before the topic is subscribed, so the first push already has somewhere to report.
    void SetUp() override {
        StandInFixture::SetUp();
        ASSERT_TRUE(LogOn());
        topic.SetEventSink(&server);
        ASSERT_EQ(GetMessageManager()->AddConsumers({{kTopic, &topic, ""}}), 0);
    }
    void TearDown() override {
        // The hook is set through a static call and may hold a lambda that captures this fixture,
        // so it is cleared while the fixture still exists.
        CPostNotificationMsg::SetDownloadHook(nullptr);
        Handler().CancelAllTxnsDisconnect();
        StandInFixture::TearDown();
    }
    // The properties are a JSON fragment without outer braces, each value a pair of type code and
    // value: 3 goes with integers, 6 with strings and 1 with booleans. Type 48 with no properties
    // gives {"MsgType": [3, 48]}; the joining comma is added only when more properties follow.
    bool Deliver(int32_t type, const std::string& properties, const std::string& bodyHex = "") {
        return Stand().Command(std::string(R"({"cmd": "deliver", "destination": ")") + kTopic +
                               R"(", "properties": {"MsgType": [3, )" + std::to_string(type) + "]" +
                               (properties.empty() ? "" : ", " + properties) +
                               R"(}, "body_hex": ")" + bodyHex + R"("})");
    }

    // A member rather than a local, so it outlives TearDown, where the message manager that
    // delivers to it is destroyed.
    CListener topic{false};
};

TEST_F(StandInFramesTest, EveryPushReportsWhatItCarries) {
    struct Case {
        int32_t type;
        std::string properties;
        std::string bodyHex;
        std::string report;
    };
    // Some reports show more than a copy of the properties. Type 8 turns into entered or left by
    // its flag, and a chat without a ChatType reports 0. The body of type 28 starts with the
    // length 0x26, which is 38, the characters of a braced id. For type 61 the requester, 5, is
    // appended to the body as four bytes, so aabb becomes aabb00000005.
    const std::vector<Case> cases = {
        {4, R"("Reason": [6, "elsewhere"])", "", "OnRemoteLogoff elsewhere"},
        {5, R"("ChatText": [6, "hi"], "ChatType": [3, 2], "SrcUserId": [3, 9])", "",
         "OnPublicChat 9 hi 2"},
        {6, R"("ChatText": [6, "psst"], "SrcUserId": [3, 9], "DestUserId": [3, 7])", "",
         "OnPrivateChat 9 7 psst 0"},
        {8, R"("EnterLeaveFlag": [1, true], "UserId": [3, 5], "UserName": [6, "bob"])", "",
         "OnUserEntered 5 bob"},
        {8, R"("EnterLeaveFlag": [1, false], "UserId": [3, 5])", "", "OnUserLeft 5"},
        {26, R"("SessionId": [3, 44])", "", "OnJoinSessionRequest 44"},
        // A body string: the session object's id.
        {28, "",
         "00000026"
         "7b30303030303032612d303030302d303030302d303030302d303030303030303030303031"
         "7d",
         "OnSessionObjects {0000002a-0000-0000-0000-000000000001}"},
        {48, "", "", "OnMessagesWaiting 1"},
        {49, R"("PermissionLevel": [3, 3], "UserId": [3, 5], "SessionId": [3, 44])", "",
         "OnPermissionsChanged 3 5 44"},
        {60, R"("NewOwnerId": [3, 9], "BodySize": [3, 3])", "010203", "OnSetOwnership 010203 9"},
        {61, R"("SrcUserId": [3, 5], "BodySize": [3, 2])", "aabb",
         "OnRequestOwnership aabb00000005 5"},
        // An empty list: only the version.
        {21, R"("SessionVersion": [3, 12])", "00000000", "SetSessionVersion 12"},
    };
    for (const Case& test : cases) {
        // Without this, the lines of the previous case would still be there and the exact
        // comparison would fail.
        log.Clear();
        ASSERT_TRUE(Deliver(test.type, test.properties, test.bodyHex)) << test.type;
        ASSERT_TRUE(log.WaitFor(test.report)) << test.report;
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{test.report}));
    }
}

TEST_F(StandInFramesTest, APostNotificationKeepsWhatCanBeFetched) {
    // The hook writes one letter per record into a single line, so that line shows how many
    // records were kept, their kinds and their order.
    CPostNotificationMsg::SetDownloadHook([this](DataNotificationList changes) {
        std::string kinds;
        for (const CDataNotificationRecord& record : changes)
            kinds += static_cast<char>(record.m_type);
        log.Add("Download " + kinds);
    });
    const std::string object = "{00000001-0000-0000-0000-00000000000a}";
    const std::string plainClass = "{5afab4c0-ad81-11d2-8fdf-00104bd0f194}";
    const std::string customClass = "{5afab4c1-ad81-11d2-8fdf-00104bd0f194}";
    const std::string customType = "{00000004-0000-0000-0000-00000000000d}";
    const std::string nullId = "{00000000-0000-0000-0000-000000000000}";
    // A kind the client does not know, a null class, an unregistered custom
    // type changed and the same deleted.
    vsm::test::WireBody body;
    // The count comes first and must match the number of records written below.
    body.Int32(4);
    body.Byte('X').String(object).String(object).String(plainClass);
    body.Byte('C').String(object).String(object).String(nullId);
    body.Byte('U').String(object).String(object).String(customClass).String(customType);
    body.Byte('D').String(object).String(object).String(customClass).String(customType);
    ASSERT_TRUE(Deliver(21, R"("SessionVersion": [3, 5], "UserId": [3, 9])",
                        vsm::test::LowerHex(body.Data())));
    // The download is the last line expected, so the session version is already logged when this
    // wait ends. Four records go in and two come out; none was sent as kind I, so a kept record
    // can change its kind on the way.
    ASSERT_TRUE(log.WaitFor("Download"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"SetSessionVersion 5", "Download ID"}));
}

TEST_F(StandInFramesTest, TypesOutsideTheTablesAreDropped) {
    for (int32_t type : {27, 99, 22})
        ASSERT_TRUE(Deliver(type, R"("Reason": [6, "x"])"));
    // The marker arrives after them on the same link.
    ASSERT_TRUE(Deliver(48, ""));
    // A dropped frame leaves nothing to wait for. Once the marker is reported, the three frames
    // before it have been handled, and a log holding just the marker shows that they reported
    // nothing.
    ASSERT_TRUE(log.WaitFor("OnMessagesWaiting"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"OnMessagesWaiting 1"}));
}

TEST_F(StandInFramesTest, AChatCarriesItsSenderAsTheServerKnowsIt) {
    CListener chat(false);
    chat.SetEventSink(&server);
    ASSERT_EQ(GetMessageManager()->AddConsumers({{"t_com_vesmar_session_chat_public", &chat, ""}}),
              0);
    // The message is made with sender 99, yet the report names user 7: the sender set by the
    // client does not survive the trip through the server.
    CPublicChatMsg("hello", 99, 0, 0).Send();
    ASSERT_TRUE(log.WaitFor("OnPublicChat"));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"OnPublicChat 7 hello 0"}));
    // The listener is a local, so it is unsubscribed before it goes out of scope.
    GetMessageManager()->DeleteConsumers({{"t_com_vesmar_session_chat_public", nullptr, ""}});
}

TEST_F(StandInFramesTest, AnAnswerWithoutATypeOrOnATopicIsDroppedAndTheResendAnswered) {
    for (const char* spoil : {"no_msgtype", "on_topic"}) {
        log.Clear();
        // The order to spoil the answer must be in place before the request is queued. It covers
        // the next answer of type 42 only, so the resent request gets a usable one.
        ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 42, "action": ")" +
                                    std::string(spoil) + R"(", "topic": ")" + kTopic + R"("})"));
        Handler().QueueTxn(new CRequestUrlTxn(3, 2));
        ASSERT_TRUE(log.WaitFor("OnUrlReceived")) << spoil;
        // Exactly one line: the spoiled answer reported neither a result nor a failure. The 3 and
        // 2 given to the transaction return as the node and the type.
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{"OnUrlReceived http://127.0.0.1/node/3?type=2"}));
        EXPECT_NE(testLog.Text().find("Queueing failover transaction."), std::string::npos);
    }
}

TEST_F(StandInFramesTest, AJoinAnswerCutShortEndsTheLink) {
    ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 2, "action": "cut_body"})"));
    // The session has to exist so that the join is given an answer that can be cut.
    const std::string added =
        Stand().Control(R"({"cmd": "add_session", "name": "Cut", "users": [[3, "amy"]]})");
    const size_t at = added.find("\"session_id\": ");
    ASSERT_NE(at, std::string::npos);
    // The searched text, from its opening quote to the space after the colon, is 14 characters
    // long, so the number starts at offset 14; stoi stops at the first character that is not a
    // digit.
    Handler().QueueTxn(new CJoinSessionTxn(std::stoi(added.substr(at + 14))));
    // The receive thread takes the underflow as a lost link.
    ASSERT_TRUE(log.WaitFor("Reconnect"));
    // Checked after the reconnect is reported, when the cut answer has already been read.
    EXPECT_TRUE(log.Matching("OnSessionJoined").empty());
}

} // namespace
