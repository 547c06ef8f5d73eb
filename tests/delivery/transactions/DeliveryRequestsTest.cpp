// The delivery's requests against frames written straight from the
// protocol's layout, and decoded by the stand-in server's own codec.
#include "delivery/transactions/CreateDeliveryRequest.h"
#include "delivery/transactions/DeliveryCompleteRequest.h"
#include "delivery/transactions/FinishDeliveryRequest.h"
#include "delivery/transactions/PriceRequest.h"
#include "delivery/transactions/ReceiveDeliveryRequest.h"
#include "persistence/Status.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/RecordingEvents.h"
#include "tests/transactions/RecordingServer.h"
#include "tests/transactions/RequestCases.h"
#include "tests/transactions/StandInFixture.h"
#include "tests/transactions/WireFrame.h"
#include "transactions/MessageFactories.h"
#include "transactions/PriceResponse.h"
#include "transport/IJMSEvents.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vsm::test::Bytes;
using vsm::test::FrameOf;
using vsm::test::RequestCase;
using vsm::test::WireBody;
using vsm::test::WireFrame;

constexpr int32_t kUser = 7;
constexpr int32_t kTxn = 5;
// The number the Mode property must carry while the status is in APP_MODE_SEND_DELIVERY.
constexpr int32_t kSendDelivery = 0x444C5620;
const char* const kSystemQueue = "q_com_vesmar_system_requests";
const char* const kTicket = "0123456789abcdef0123456789abcdef";

// Starts the expected frame with the properties that the cases share. Whole encoded frames are
// compared, so names, types and order count as much as values. The part numbers and the
// transaction number must agree with what Sent gives the request, and the user, session and mode
// with SetSenderStatus.
WireFrame Header(int32_t type) {
    WireFrame frame(kSystemQueue);
    frame.Int32("MsgType", type)
        .Int32("UserId", kUser)
        .Int32("SessionId", 0)
        .Int32("MsgNum", 1)
        .Int32("TotalMsgs", 1)
        .Int32("TxnNumber", kTxn)
        .Int32("Mode", kSendDelivery);
    return frame;
}

// Must run before a request's message is built, because the expected header holds these status
// values and the cases don't pass them to the requests.
void SetSenderStatus() {
    CStatus* status = CStatus::GetStatus();
    status->SetUserId(kUser);
    status->SetSessionId(0);
    status->SetMode(APP_MODE_SEND_DELIVERY);
}

std::vector<RequestCase> RequestCases() {
    // Listed against address order on purpose: zed stands before amy here, while the expected
    // bodies have amy first.
    static const DeliveryRecipientMap recipients = {
        {"zed@example.org", "zzzzzzzzzzzzzzz-aaaaaaaaaaaaa"},
        {"amy@example.org", "bbbbbbbbbbbbbbb-aaaaaaaaaaaaa"},
    };
    static const DeliveryRecipientMap none;
    // 4294967301 does not fit in 32 bits; cut to 32 bits it would arrive as 5, so a narrowed size
    // shows up in the bytes.
    const int64_t big = (int64_t{1} << 32) + 5;
    return {
        {"price", [big] { return std::make_unique<CPriceRequest>(big, 3); },
         Header(66).Int64("Size", big).Int32("NumRecipients", 3)},
        {"create",
         [] {
             // The message travels in the body with its closing zero, and CustomInfoSize counts
             // that zero: "hi" gives 3.
             return std::make_unique<CCreateDeliveryRequest>(1000, 2, 450, "hi", "mix", "ann",
                                                             kTicket);
         },
         Header(68)
             .Int64("Size", 1000)
             .Int32("NumRecipients", 2)
             .Int32("DeliveryCost", 450)
             .String("DeliveryName", "mix")
             .String("OwnerName", "ann")
             .String("Key", kTicket)
             .Int32("CustomInfoSize", 3)
             .String("SessionNotes", "")
             .Body(WireBody().Raw({'h', 'i', 0}))},
        {"create without a message",
         [] {
             // An empty message still has a body of one zero byte, so its size is 1 and not 0.
             return std::make_unique<CCreateDeliveryRequest>(1, 1, 0, "", "mix", "ann", kTicket);
         },
         Header(68)
             .Int64("Size", 1)
             .Int32("NumRecipients", 1)
             .Int32("DeliveryCost", 0)
             .String("DeliveryName", "mix")
             .String("OwnerName", "ann")
             .String("Key", kTicket)
             .Int32("CustomInfoSize", 1)
             .String("SessionNotes", "")
             .Body(WireBody().Raw({0}))},
        // The recipients in address order, each with the part of its key
        // before the "-".
        {"finish with keys in the mails",
         [big] {
             // With the second flag true the frame carries a Key property, the sender's half that
             // follows the "-" in the recipients' keys.
             return std::make_unique<CFinishDeliveryRequest>(true, true, recipients, big,
                                                             "aaaaaaaaaaaaa");
         },
         Header(69)
             .Bool("Success", true)
             .Bool("DeliveryRequired", true)
             .Int64("Size", big)
             .String("Key", "aaaaaaaaaaaaa")
             .Int32("NumRecipients", 2)
             .Body(WireBody()
                       .String("amy@example.org")
                       .String("bbbbbbbbbbbbbbb")
                       .String("zed@example.org")
                       .String("zzzzzzzzzzzzzzz"))},
        {"finish without keys in the mails",
         [] {
             // With the second flag false the Key property is left out altogether, not sent empty,
             // though the request is given the same key.
             return std::make_unique<CFinishDeliveryRequest>(true, false, recipients, 9,
                                                             "aaaaaaaaaaaaa");
         },
         Header(69)
             .Bool("Success", true)
             .Bool("DeliveryRequired", false)
             .Int64("Size", 9)
             .Int32("NumRecipients", 2)
             .Body(WireBody()
                       .String("amy@example.org")
                       .String("bbbbbbbbbbbbbbb")
                       .String("zed@example.org")
                       .String("zzzzzzzzzzzzzzz"))},
        {"finish to nobody",
         [] {
             // Without recipients the count is 0 and the frame has no body. Key is still there: it
             // follows the second flag, not the success flag or the number of recipients.
             return std::make_unique<CFinishDeliveryRequest>(false, true, none, 9, "aaaaaaaaaaaaa");
         },
         Header(69)
             .Bool("Success", false)
             .Bool("DeliveryRequired", true)
             .Int64("Size", 9)
             .String("Key", "aaaaaaaaaaaaa")
             .Int32("NumRecipients", 0)},
        {"receive", [] { return std::make_unique<CReceiveDeliveryRequest>("rrrrrrrrrrrrrrr"); },
         Header(70).String("UserName", "rrrrrrrrrrrrrrr").String("Ticket", "rrrrrrrrrrrrrrr")},
        {"receipt", [] { return std::make_unique<CDeliveryCompleteRequest>("rrrrrrrrrrrrrrr"); },
         Header(71).String("UserName", "rrrrrrrrrrrrrrr").String("Ticket", "rrrrrrrrrrrrrrr")},
    };
}

// Sets the part and transaction numbers that Header expects, then builds the message and returns
// its encoded bytes. Nothing goes over a connection here.
Bytes Sent(CRequest& request) {
    request.SetPart(1, 1);
    request.SetTxnNumber(kTxn);
    return FrameOf(*request.BuildMessage());
}

class DeliveryRequestBytesTest : public ::testing::Test {
protected:
    void SetUp() override { SetSenderStatus(); }
    // The status is shared by the process, so the mode is put back for the tests that follow.
    void TearDown() override { CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION); }

    // Names the queues the requests go to.
    vsm::test::RecordingServer server;
};

TEST_F(DeliveryRequestBytesTest, EveryRequestWritesTheProtocolsBytes) {
    for (const RequestCase& test : RequestCases()) {
        std::unique_ptr<CRequest> request = test.make();
        EXPECT_EQ(Sent(*request), test.expected.Encode()) << test.name;
    }
}

TEST_F(DeliveryRequestBytesTest, AMessageEndsAtItsFirstZeroByte) {
    // The length 5 is needed: built from the literal alone, the string would itself end at the
    // zero and the test would prove nothing. The size must be 3, for "ab" and its closing zero,
    // and not 6.
    CCreateDeliveryRequest request(1, 1, 0, std::string("ab\0cd", 5), "mix", "ann", kTicket);
    auto message = vsm::test::Receive(Sent(request));
    EXPECT_EQ(message->GetInt32Property("CustomInfoSize"), 3);
}

TEST_F(DeliveryRequestBytesTest, ThePriceAnswerIsMadeByTheResponseTableAndReportsThePrice) {
    WireFrame answer("client");
    answer.Int32("MsgType", 67)
        .Bool("Success", true)
        .Int32("MsgNum", 1)
        .Int32("TotalMsgs", 1)
        .Int32("TxnNumber", kTxn)
        .Int32("DeliveryCost", 1250)
        .String("DeliveryCostMsg", "12.50 credits");
    auto message = vsm::test::Receive(answer.Encode());
    // The factory picks the class from the message type, here 67. The response is then filled from
    // the same message and given its sink before Execute, which is what reports the price.
    std::unique_ptr<CResponse> response = ResponseFactory(message.get());
    ASSERT_TRUE(dynamic_cast<CPriceResponse*>(response.get()));
    response->Initialize(message.get());
    vsm::test::RecordingEvents sink;
    response->SetEventSink(&sink);
    response->Execute();
    EXPECT_EQ(sink.log.Lines(), std::vector<std::string>{"OnDeliveryPrice 1250 12.50 credits"});
}

// The same requests sent to the stand-in server, which decodes them with its
// own codec.
class DeliveryRequestDecodingTest : public vsm::test::StandInFixture {};

TEST_F(DeliveryRequestDecodingTest, TheServerDecodesEveryRequestAsWritten) {
    ASSERT_TRUE(Connect());
    // Set after connecting, so that these values are the ones in the status when the requests are
    // built. This fixture has no TearDown of its own to restore the mode, so the test does that in
    // its last line.
    SetSenderStatus();
    vsm::test::ExpectTheStandInDecodesEach(Stand(), RequestCases(), kTxn);
    CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
}

} // namespace
