// Topic messages from frames written straight from the protocol, through the
// topic listener, into a recording events face.
#include "persistence/Status.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/RecordingEvents.h"
#include "transactions/Listener.h"
#include "transactions/MessageFactories.h"
#include "transactions/PublicChatMsg.h"

#include <gtest/gtest.h>

namespace {

using vsm::test::Receive;
using vsm::test::RecordingEvents;
using vsm::test::WireBody;
using vsm::test::WireFrame;

// Stands for the local user, so the cases use other ids (5 and 9) for remote users; the request
// sent from this id is expected to report nothing.
constexpr int32_t kOwnUser = 7;
const char* const kTopic = "t_com_vesmar_session_system";

// The return value is built before the temporary frame dies, so callers own what they get and can
// go on chaining fields onto it.
WireFrame Push(int32_t type) {
    return std::move(WireFrame(kTopic).Int32("MsgType", type));
}

// One table row: a frame and the exact log lines it must yield, in order. Empty `reports` means
// the listener must stay silent.
struct PushCase {
    const char* name;
    WireFrame frame;
    std::vector<std::string> reports;
};

class PushMessageTest : public ::testing::Test {
protected:
    // The user id lives in a status object reached through a static accessor, not in the fixture,
    // so it is set again before each test.
    void SetUp() override {
        CStatus::GetStatus()->SetUserId(kOwnUser);
        listener.SetEventSink(&events);
    }

    // Clears the log first, so the returned lines come from this frame alone. `message` keeps
    // ownership for the whole call; the listener only gets a raw pointer.
    std::vector<std::string> Deliver(const WireFrame& frame) {
        events.log.Clear();
        auto message = Receive(frame.Encode());
        listener.OnMessage(message.get());
        return events.log.Lines();
    }

    // Declared before `listener`, which holds a pointer to it: members are destroyed in reverse
    // order, so the sink outlives the listener.
    RecordingEvents events;
    CListener listener{false};
};

TEST_F(PushMessageTest, EachTypeReportsWhatItCarries) {
    // Reports need not follow wire order or hold every field: public chat sends text, type, sender
    // and session 12, yet logs sender 9, "hi", type 2. For an ownership request the sender's id is
    // appended to the body as four bytes, high byte first, so AA BB from user 5 becomes
    // aabb00000005.
    const std::vector<PushCase> cases = {
        {"remote logoff", Push(4).String("Reason", "elsewhere"), {"OnRemoteLogoff elsewhere"}},
        {"public chat",
         Push(5)
             .String("ChatText", "hi")
             .Int32("ChatType", 2)
             .Int32("SrcUserId", 9)
             .Int32("SessionId", 12),
         {"OnPublicChat 9 hi 2"}},
        {"private chat",
         Push(6)
             .String("ChatText", "psst")
             .Int32("SrcUserId", 9)
             .Int32("DestUserId", kOwnUser)
             .Int32("ChatType", 0),
         {"OnPrivateChat 9 7 psst 0"}},
        {"user entered",
         Push(8).Bool("EnterLeaveFlag", true).Int32("UserId", 5).String("UserName", "bob"),
         {"OnUserEntered 5 bob"}},
        {"user left",
         Push(8).Bool("EnterLeaveFlag", false).Int32("UserId", 5).String("UserName", "bob"),
         {"OnUserLeft 5"}},
        {"join request", Push(26).Int32("SessionId", 44), {"OnJoinSessionRequest 44"}},
        {"session object",
         Push(28).Body(WireBody().String("{0000002a-0000-0000-0000-000000000001}")),
         {"OnSessionObjects {0000002a-0000-0000-0000-000000000001}"}},
        {"messages waiting", Push(48), {"OnMessagesWaiting 1"}},
        {"permissions changed",
         Push(49).Int32("PermissionLevel", 3).Int32("UserId", 5).Int32("SessionId", 44),
         {"OnPermissionsChanged 3 5 44"}},
        {"set ownership",
         Push(60)
             .Int32("NewOwnerId", 9)
             .Int32("BodySize", 3)
             .Body(WireBody().Byte(1).Byte(2).Byte(3)),
         {"OnSetOwnership 010203 9"}},
        {"set ownership without body",
         Push(60).Int32("NewOwnerId", 9).Int32("BodySize", 0),
         {"OnSetOwnership null 9"}},
        {"ownership request ends with the asking user",
         Push(61)
             .Int32("SessionId", 44)
             .Int32("SrcUserId", 5)
             .Int32("DestUserId", kOwnUser)
             .Int32("BodySize", 2)
             .Body(WireBody().Byte(0xAA).Byte(0xBB)),
         {"OnRequestOwnership aabb00000005 5"}},
        {"ownership request from oneself",
         Push(61).Int32("SrcUserId", kOwnUser).Int32("BodySize", 1).Body(WireBody().Byte(1)),
         {}},
        {"type outside the table", Push(27), {}},
        {"another type outside the table", Push(99).String("Reason", "x"), {}},
        {"a response type on a topic", Push(22).Bool("Success", true), {}},
        {"no type", WireFrame(kTopic).String("Reason", "x"), {}},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed name tells which
    // row failed.
    for (const PushCase& test : cases)
        EXPECT_EQ(Deliver(test.frame), test.reports) << test.name;
}

// The frame carries session 12, yet the getter must give -1 after `Initialize`. The factory result
// is asserted first because the next lines dereference it.
TEST_F(PushMessageTest, AChatReadFromTheWireHasNoSession) {
    auto message = Receive(Push(5).String("ChatText", "hi").Int32("SessionId", 12).Encode());
    auto chat = PushMessageFactory(message.get());
    ASSERT_TRUE(chat);
    chat->Initialize(message.get());
    EXPECT_EQ(dynamic_cast<CPublicChatMsg&>(*chat).GetSessionId(), -1);
}

// BodySize claims 10 bytes but only 2 follow. The read must throw before any event is reported,
// hence the check for an empty log, which starts empty as each test gets a new fixture.
TEST_F(PushMessageTest, AnOwnershipBodyLongerThanTheMessageIsAnUnderflow) {
    const WireFrame cut =
        Push(60).Int32("NewOwnerId", 9).Int32("BodySize", 10).Body(WireBody().Byte(1).Byte(2));
    auto message = Receive(cut.Encode());
    EXPECT_THROW(listener.OnMessage(message.get()), StreamUnderflow);
    EXPECT_TRUE(events.log.Lines().empty());
}

} // namespace
