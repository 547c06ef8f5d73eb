// The delivery's server exchanges against the stand-in server, which decodes
// and answers them with its own codec.
#include "delivery/transactions/CreateDeliveryTxn.h"
#include "delivery/transactions/DeliveryCompleteTxn.h"
#include "delivery/transactions/FinishDeliveryTxn.h"
#include "delivery/transactions/PriceDeliveryTxn.h"
#include "delivery/transactions/ReceiveDeliveryTxn.h"
#include "progress/ProgressHandler.h"
#include "tests/delivery/transactions/DeliveryTxnSupport.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/transactions/StandInFixture.h"

#include <algorithm>
#include <optional>
#include <regex>

namespace {

// 100 + 10 per recipient + 1 per started MiB, as the stand-in prices.
constexpr int32_t kPriceOfFiveMiBToTwo = 125;
constexpr int64_t kFiveMiB = int64_t{5} << 20;

class DeliveryStandInTest : public vsm::test::StandInFixture {
protected:
    void SetUp() override {
        StandInFixture::SetUp();
        ASSERT_TRUE(LogOn());
        // Takes the server communication's place once the logon passed.
        m_delivery.emplace();
        CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    }
    void TearDown() override {
        Handler().CancelAllTxnsDisconnect();
        StandInFixture::TearDown();
        m_delivery.reset();
        SetServerCommunication(&server);
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        CProgressHandler::DeleteInstance();
    }
    // How many deliveries the stand-in holds under this test's name.
    int Stored(const std::string& name) {
        const std::string report = Stand().Control(R"({"cmd": "deliveries"})");
        const std::regex pattern("\"name\": \"" + name + "\"");
        return static_cast<int>(std::distance(
            std::sregex_iterator(report.begin(), report.end(), pattern), std::sregex_iterator()));
    }

    vsm::test::DeliveryServer& Delivery() { return *m_delivery; }

    vsm::test::RecordingDeliveryHost host;

private:
    std::optional<vsm::test::DeliveryServer> m_delivery;
};

TEST_F(DeliveryStandInTest, ADeliveryIsPricedCreatedFinishedReceivedAndReceipted) {
    host.ticket = "00112233445566778899aabbccddeeff";
    Handler().QueueTxn(new CPriceDeliveryTxn(kFiveMiB, 2));
    ASSERT_TRUE(log.WaitFor("OnDeliveryPrice"));
    EXPECT_EQ(log.Lines().back(), "OnDeliveryPrice 125 125 credits");

    // An outdated price is refused with the new one.
    Handler().QueueTxn(new CCreateDeliveryTxn(kFiveMiB, 2, 90, "for you", "song", host.ticket));
    ASSERT_TRUE(Delivery().log.WaitFor("FireOnCreateDeliveryFailed"));
    EXPECT_EQ(Delivery().log.Lines().back(),
              "FireOnCreateDeliveryFailed 0x88040149 125 The price has changed");
    ASSERT_TRUE(WaitIdle());

    log.Clear();
    Handler().QueueTxn(
        new CCreateDeliveryTxn(kFiveMiB, 2, kPriceOfFiveMiBToTwo, "for you", "song", host.ticket));
    ASSERT_TRUE(log.WaitFor("OnSessionJoined"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Stored("song"), 1);

    static const DeliveryRecipientMap recipients = {
        {"bob@example.org", "bbbbbbbbbbbbbbb-ddddddddddddd"},
        {"amy@example.org", "aaaaaaaaaaaaaaa-ddddddddddddd"},
    };
    Handler().QueueTxn(new CFinishDeliveryTxn(true, false, recipients, kFiveMiB, host.deliveryId));
    ASSERT_TRUE(host.log.WaitFor("OnDeliveryFinished"));
    EXPECT_EQ(host.log.Lines().back(), "OnDeliveryFinished 0x0 Delivery sent successfully.");
    const std::string stored = Stand().Control(R"({"cmd": "deliveries"})");
    EXPECT_NE(stored.find(R"("recipients": ["amy@example.org", "bob@example.org"])"),
              std::string::npos)
        << stored;
    EXPECT_NE(stored.find(R"("key_in_mail": false)"), std::string::npos) << stored;
    // The message and its 0 byte.
    EXPECT_NE(stored.find(R"("custom_hex": "666f7220796f7500")"), std::string::npos) << stored;

    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    log.Clear();
    Handler().QueueTxn(new CReceiveDeliveryTxn("zzzzzzzzzzzzzzz"));
    ASSERT_TRUE(Delivery().log.WaitFor("FireOnLogonFailed"));
    EXPECT_EQ(Delivery().log.Lines().back(), "FireOnLogonFailed 0x88040147");
    // A refused key logs nobody on; the opened delivery is the receiver's
    // logon, made before its details execute and ask for the spool.
    const auto loggedOn = [this] {
        const std::vector<std::string> lines = Delivery().log.Lines();
        return std::count(lines.begin(), lines.end(), "SetConnectionState 6");
    };
    EXPECT_EQ(loggedOn(), 0);
    // A success of another kind carries no details: it opens nothing and
    // logs nobody on, and says the answer cannot be read.
    ASSERT_TRUE(Stand().Command(
        R"({"cmd": "next_answer", "type": 70, "action": "substitute", "answer_type": 65})"));
    Handler().QueueTxn(new CReceiveDeliveryTxn("bbbbbbbbbbbbbbb"));
    ASSERT_TRUE(Delivery().log.WaitFor("FireOnLogonFailed 0x84140102"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(loggedOn(), 0);
    EXPECT_TRUE(log.Matching("OnSessionJoined").empty());
    Handler().QueueTxn(new CReceiveDeliveryTxn("bbbbbbbbbbbbbbb"));
    ASSERT_TRUE(log.WaitFor("OnSessionJoined"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(loggedOn(), 1);

    host.log.Clear();
    Handler().QueueTxn(new CDeliveryCompleteTxn("bbbbbbbbbbbbbbb"));
    ASSERT_TRUE(Delivery().log.WaitFor("PostLogoff"));
    EXPECT_EQ(host.log.Lines(),
              std::vector<std::string>{"OnDeliveryFinished 0x0 Delivery received successfully."});
    EXPECT_NE(Stand().Control(R"({"cmd": "deliveries"})").find(R"("receipts": 1)"),
              std::string::npos);
}

TEST_F(DeliveryStandInTest, AStalledCreateFailsOnceAndTheServerHoldsOneDelivery) {
    host.ticket = "ffeeddccbbaa99887766554433221100";
    ASSERT_TRUE(Stand().Command(R"({"cmd": "delivery_stall_creates", "count": 1})"));
    Handler().QueueTxn(
        new CCreateDeliveryTxn(kFiveMiB, 2, kPriceOfFiveMiBToTwo, "", "stalled", host.ticket));
    ASSERT_TRUE(Delivery().log.WaitFor("FireOnCreateDeliveryFailed", std::chrono::seconds(10)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Delivery().log.Lines(),
              std::vector<std::string>{std::string("FireOnCreateDeliveryFailed 0x84140103 0 ") +
                                       CCreateDeliveryTxn::kNoAnswerText});
    EXPECT_EQ(Stored("stalled"), 1);
}

// A server that takes a recipient's key and never answers: opening the
// delivery is the recipient's logon, and it fails once at the answer's
// time-out, saying no answer came, rather than asking again for ever.
TEST_F(DeliveryStandInTest, AnUnansweredKeyFailsTheLogonOnceAtItsTimeOut) {
    vsm::test::ScopedNetworkPrefs prefs;
    prefs->m_srvrRspTimeout = 1;
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    // The stand-in's record of the keys it was asked for, of the whole program.
    const auto keyRequests = [this] {
        const std::string seen = Stand().Control(R"({"cmd": "requests", "type": 70, "count": 64})");
        size_t count = 0;
        for (size_t at = seen.find("\"destination\""); at != std::string::npos;
             at = seen.find("\"destination\"", at + 1))
            ++count;
        return count;
    };
    const size_t before = keyRequests();
    ASSERT_TRUE(Stand().Command(R"({"cmd": "next_answer", "type": 70, "action": "withhold"})"));
    Handler().QueueTxn(new CReceiveDeliveryTxn("zzzzzzzzzzzzzzz"));
    ASSERT_TRUE(Delivery().log.WaitFor("FireOnLogonFailed", std::chrono::seconds(10)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Delivery().log.Lines(), std::vector<std::string>{"FireOnLogonFailed 0x88040105"});
    EXPECT_EQ(keyRequests(), before + 1) << "asked once, not again";
}

TEST_F(DeliveryStandInTest, ARefusedPriceReportsNoPrice) {
    ASSERT_TRUE(Stand().Command(R"({"cmd": "delivery_fail_price", "code": 2281963777})"));
    log.Clear();
    Handler().QueueTxn(new CPriceDeliveryTxn(1, 1));
    ASSERT_TRUE(WaitIdle());
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("OnDeliveryPrice"), std::string::npos) << line;
}

// A price withheld for good, or answered by a success that is no price, is
// refused with the reason, once, so that the send does not wait for a price
// that will not come.
TEST_F(DeliveryStandInTest, APriceNeverAnsweredOrAnsweredByAnotherKindIsRefused) {
    vsm::test::ScopedNetworkPrefs prefs;
    prefs->m_srvrRspTimeout = 1;
    const struct {
        const char* rule;
        const char* refusal;
    } cases[] = {
        {R"("action": "withhold", "times": 0)", "OnPriceRefused 0x88040105"},
        {R"("action": "substitute", "answer_type": 65, "times": 0)", "OnPriceRefused 0x84140102"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(
            Stand().Command(std::string(R"({"cmd": "next_answer", "type": 66, )") + c.rule + "}"));
        log.Clear();
        host.log.Clear();
        Handler().QueueTxn(new CPriceDeliveryTxn(1, 1));
        ASSERT_TRUE(host.log.WaitFor("OnPriceRefused", std::chrono::seconds(10)));
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(host.log.Matching("OnPriceRefused").size(), 1u);
        EXPECT_EQ(host.log.Matching("OnPriceRefused").front().rfind(c.refusal, 0), 0u)
            << host.log.Matching("OnPriceRefused").front();
        EXPECT_TRUE(log.Matching("OnDeliveryPrice").empty());
        ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_answers"})"));
    }
}

// A server that answers a price below nothing, a cost that is no number or
// none at all: no price, so nothing is charged or sent, and the send is told
// why once. Nothing and very much are prices, for the user to take or leave.
TEST_F(DeliveryStandInTest, AHostilePriceIsRefusedAndAnyWholeNumberIsAPrice) {
    const struct {
        const char* answer;
        const char* outcome;
    } cases[] = {
        {R"("cost": -5, "kind": "int32", "text": "-5 credits")", "OnPriceRefused 0x84140102"},
        {R"("cost": -2147483648, "kind": "int32", "text": "")", "OnPriceRefused 0x84140102"},
        {R"("cost": "abc", "kind": "string", "text": "abc credits")", "OnPriceRefused 0x84140102"},
        {R"("cost": 7, "kind": "absent", "text": "seven credits")", "OnPriceRefused 0x84140102"},
        {R"("cost": 0, "kind": "int32", "text": "free")", "OnDeliveryPrice 0 free"},
        {R"("cost": 2147483647, "kind": "int32", "text": "a lot")",
         "OnDeliveryPrice 2147483647 a lot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(Stand().Command(std::string(R"({"cmd": "delivery_price", )") + c.answer + "}"));
        log.Clear();
        host.log.Clear();
        Handler().QueueTxn(new CPriceDeliveryTxn(1, 1));
        ASSERT_TRUE(WaitIdle());
        std::vector<std::string> outcomes = host.log.Matching("OnPriceRefused");
        for (const std::string& line : log.Matching("OnDeliveryPrice"))
            outcomes.push_back(line);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes.front().rfind(c.outcome, 0), 0u) << outcomes.front();
    }
    ASSERT_TRUE(Stand().Command(R"({"cmd": "delivery_price"})"));
}

// A create refused as at a changed price names the new price; one below
// nothing, of another kind or missing is no price to offer the user (who
// would accept the server's words and send a cost it never named): the
// create fails as an answer that could not be read.
TEST_F(DeliveryStandInTest, AHostileNewPriceAtCreateIsNoPrice) {
    const struct {
        const char* answer;
        const char* outcome;
    } cases[] = {
        {R"("cost": -5, "kind": "int32")", "FireOnCreateDeliveryFailed 0x84140102 0 "},
        {R"("cost": "abc", "kind": "string")", "FireOnCreateDeliveryFailed 0x84140102 0 "},
        {R"("cost": 7, "kind": "absent")", "FireOnCreateDeliveryFailed 0x84140102 0 "},
        {R"("cost": 0, "kind": "int32")",
         "FireOnCreateDeliveryFailed 0x88040149 0 The price has changed"},
        {R"("cost": 2147483647, "kind": "int32")",
         "FireOnCreateDeliveryFailed 0x88040149 2147483647 The price has changed"},
    };
    host.ticket = "00112233445566778899aabbccddeeff";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(
            Stand().Command(std::string(R"({"cmd": "delivery_reprice", )") + c.answer + "}"));
        Delivery().log.Clear();
        Handler().QueueTxn(
            new CCreateDeliveryTxn(kFiveMiB, 2, kPriceOfFiveMiBToTwo, "", "repriced", host.ticket));
        ASSERT_TRUE(Delivery().log.WaitFor("FireOnCreateDeliveryFailed"));
        ASSERT_TRUE(WaitIdle());
        const std::vector<std::string> failures =
            Delivery().log.Matching("FireOnCreateDeliveryFailed");
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.front().rfind(c.outcome, 0), 0u) << failures.front();
        EXPECT_EQ(Stored("repriced"), 0);
    }
}

} // namespace
