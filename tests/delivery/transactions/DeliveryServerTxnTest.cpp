// The price, create, finish, receive and receipt transactions against a
// loopback responder whose answers each test decides.
#include "delivery/packing/DeliveryScript.h"
#include "delivery/transactions/CreateDeliveryTxn.h"
#include "delivery/transactions/DelivPostTxn.h"
#include "delivery/transactions/DeliveryCompleteTxn.h"
#include "delivery/transactions/FinishDeliveryTxn.h"
#include "delivery/transactions/PriceDeliveryTxn.h"
#include "delivery/transactions/ReceiveDeliveryTxn.h"
#include "progress/ProgressHandler.h"
#include "tests/delivery/transactions/DeliveryTxnSupport.h"
#include "tests/support/Eventually.h"
#include "tests/transactions/EngineFixture.h"
#include "tests/transactions/JoinBody.h"
#include "tests/transactions/ReceivedFrame.h"
#include "transport/IFtpWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace {

using vsm::test::AnswerTo;
using vsm::test::Bytes;
using vsm::test::FailureTo;

// Runs one transaction at a time through the real handler against scripted answers. Outcomes are
// read from three logs: log holds the engine's events, delivery.log those of the server
// communication, and host.log those of the delivery's host. A test sets its answer first, queues
// the transaction, waits for the outcome line and then compares whole logs, so a second or stray
// report fails it too.
class DeliveryServerTxnTest : public vsm::test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Set after the base's SetUp so that the send mode is the one in force when the test
        // starts; receive tests change it themselves.
        CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    }
    void TearDown() override {
        EngineFixture::TearDown();
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        // Its weights go to the preferences, which do not outlive the test.
        CProgressHandler::DeleteInstance();
    }
    // Answers nothing and keeps every request's bytes.
    void KeepRequests() {
        // Returning no frames leaves the request unanswered, which drives a transaction into its
        // time limit. The lock guards the list between the responder's callback and the test that
        // reads it.
        Answer([this](CStreamMessage& request) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(vsm::test::FrameOf(request));
            return std::vector<Frame>{};
        });
    }
    // Returns a copy made under the lock, so a test can go through it while requests still arrive.
    std::vector<Bytes> Requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // An outcome can be logged before the handler has finished with the transaction. Tests wait
    // here before they change the answer, count requests or let captured locals go.
    bool WaitIdle() {
        return vsm::test::Eventually([this] { return !Handler().IsBusy(); });
    }

    vsm::test::DeliveryServer delivery;
    vsm::test::RecordingDeliveryHost host;

private:
    std::mutex m_mutex;
    std::vector<Bytes> m_requests;
};

TEST_F(DeliveryServerTxnTest, APriceAnswerReachesTheDeliveryPrice) {
    Answer([](CStreamMessage& request) {
        // An expectation inside the answer checks the request itself; the checks after the wait
        // cover what came of it.
        EXPECT_EQ(request.GetInt32Property("MsgType"), 66);
        return std::vector<Frame>{AnswerTo(request, 67)
                                      .Int32("DeliveryCost", 300)
                                      .String("DeliveryCostMsg", "3 credits")
                                      .Encode()};
    });
    Handler().QueueTxn(new CPriceDeliveryTxn(4096, 2));
    ASSERT_TRUE(log.WaitFor("OnDeliveryPrice"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"OnDeliveryPrice 300 3 credits"});
}

TEST_F(DeliveryServerTxnTest, ARefusedPriceReachesTheDeliveryWithTheServersReason) {
    Answer([](CStreamMessage& request) {
        // The code is too large for a positive int32_t, so the cast makes it negative with the
        // same bits, and the log shows it again as 0x88040101.
        return std::vector<Frame>{
            FailureTo(request, 67, static_cast<int32_t>(0x88040101), "No price today").Encode()};
    });
    Handler().QueueTxn(new CPriceDeliveryTxn(4096, 2));
    ASSERT_TRUE(host.log.WaitFor("OnPriceRefused"));
    EXPECT_EQ(host.log.Lines(),
              std::vector<std::string>{"OnPriceRefused 0x88040101 No price today"});
    // A refusal goes to the host alone; the engine's own log must not hold a price line with a
    // cost of 0.
    EXPECT_TRUE(log.Lines().empty()) << "no price was reported";
}

// A new price may be offered when two things hold: the code is 0x88040149 and the answer is a
// join's, type 3. All cases answer with a cost of 700, but it is reported in the first alone. The
// same code in type 25 turns into 0x84140102 with cost 0, and another code in type 3 keeps its
// code and text with cost 0.
TEST_F(DeliveryServerTxnTest, ARefusedCreateCarriesTheNewPriceOnlyForAChangedPrice) {
    struct Case {
        const char* name;
        int32_t answerType;
        int32_t code;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"changed price in a join answer", 3, static_cast<int32_t>(0x88040149),
         "FireOnCreateDeliveryFailed 0x88040149 700 price changed"},
        // It names no price: offered as 0, it would send a cost the server
        // never named.
        {"changed price in another answer", 25, static_cast<int32_t>(0x88040149),
         std::string("FireOnCreateDeliveryFailed 0x84140102 0 ") +
             CCreateDeliveryTxn::kNoNewPriceText},
        {"another code with a price", 3, static_cast<int32_t>(0x88040101),
         "FireOnCreateDeliveryFailed 0x88040101 0 price changed"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The whole log is compared below, so a line left by the case before would fail this one.
        delivery.log.Clear();
        Answer([&test](CStreamMessage& request) {
            return std::vector<Frame>{
                FailureTo(request, test.answerType, test.code, "price changed")
                    .Int32("DeliveryCost", 700)
                    .Encode()};
        });
        Handler().QueueTxn(new CCreateDeliveryTxn(4096, 2, 650, "hello", "mix", host.ticket));
        ASSERT_TRUE(delivery.log.WaitFor("FireOnCreateDeliveryFailed"));
        EXPECT_EQ(delivery.log.Lines(), std::vector<std::string>{test.report});
        ASSERT_TRUE(WaitIdle());
    }
}

// A create is not repeated when no answer comes, unlike a finish. The wait of ten seconds leaves
// room for the transaction's own time limit, and the count is taken once the handler is idle, when
// no repeat can still follow.
TEST_F(DeliveryServerTxnTest, AnUnansweredCreateFailsOnceWithoutASecondRequest) {
    KeepRequests();
    Handler().QueueTxn(new CCreateDeliveryTxn(4096, 2, 650, "hello", "mix", host.ticket));
    ASSERT_TRUE(delivery.log.WaitFor("FireOnCreateDeliveryFailed", std::chrono::seconds(10)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(delivery.log.Lines(),
              std::vector<std::string>{std::string("FireOnCreateDeliveryFailed 0x84140103 0 ") +
                                       CCreateDeliveryTxn::kNoAnswerText});
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(vsm::test::Receive(Requests()[0])->GetStringProperty("Key"), host.ticket);
}

// The user abandoned the send while its creation was awaited, and a receive
// follows: the server's answer to the creation, coming after the cancel, is
// no answer of the receive's. Executed, it would stand for the delivery the
// receive opens.
TEST_F(DeliveryServerTxnTest, TheAnswerOfACreationCancelledReachesNoLaterReceive) {
    CStatus* status = CStatus::GetStatus();
    // Atomic because the answer callback sets it while the test polls it.
    std::atomic<bool> createAsked{false};
    std::promise<void> cancelAsked;
    Answer([&](CStreamMessage& request) {
        // Type 19 is the cancel. The create is noted and left unanswered, so that it is still
        // waiting when the cancel comes.
        if (request.GetInt32Property("MsgType") != 19) {
            createAsked = true;
            return std::vector<Frame>{};
        }
        // The creation was answered before the cancel arrived.
        cancelAsked.set_value();
        // Two frames answer the one cancel: first the late success of the creation as a full join,
        // then the refusal of the cancel. The join is complete on purpose, so that it is dropped
        // for being late and not for being unreadable.
        return std::vector<Frame>{
            AnswerTo(request, 3)
                .String("ProjectId", "")
                .Int32("SessionPermissions", 4)
                .Int32("SourcePlatform", 0)
                .String("DeliveryName", "created")
                .String("OwnerName", "ann")
                .Body(vsm::test::JoinBody())
                .Encode(),
            FailureTo(request, 20, static_cast<int32_t>(0x84140103), "Nothing to cancel").Encode()};
    });
    auto* txn = new CCreateDeliveryTxn(4096, 2, 650, "hello", "mix", host.ticket);
    // The number is read before the transaction is queued, because the handler has the pointer
    // from then on and may be done with it at any time.
    const int32_t create = txn->GetTxnNumber();
    Handler().QueueTxn(txn);
    // Cancelling earlier could hit a create that had not yet been sent, and the late answer would
    // not be tested.
    ASSERT_TRUE(vsm::test::Eventually([&] { return createAsked.load(); }));
    // The log-off, and the receive that follows it.
    status->SetMode(APP_MODE_RECEIVE_DELIVERY);
    // Emptied here so that the last check can tell whether the late join was executed: that would
    // have left "created" in the status.
    status->SetDeliveryName("");
    Handler().CancelTxn(create);
    ASSERT_EQ(cancelAsked.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    ASSERT_TRUE(WaitIdle());
    // Neither a join nor a failure may be told. The user has left the creation, so a failure
    // report would be taken for the receive's.
    EXPECT_TRUE(log.Matching("OnSessionJoined").empty());
    EXPECT_TRUE(delivery.log.Matching("OnSessionJoined").empty());
    EXPECT_TRUE(delivery.log.Matching("FireOnCreateDeliveryFailed").empty());
    EXPECT_EQ(status->GetDeliveryName(), "");
}

// An acknowledgement gives code 0 and the transaction's own text. A refusal passes the server's
// code and text on. A refusal with code 0 must not look like success, so it is reported as
// 0x84140103 with the server's empty text, which is why that line ends in a space.
TEST_F(DeliveryServerTxnTest, AFinishReportsTheServersOutcome) {
    static const DeliveryRecipientMap recipients = {{"amy@example.org", "bbb-aaa"}};
    struct Case {
        const char* name;
        std::function<std::vector<Frame>(CStreamMessage&)> answer;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"acknowledged",
         [](CStreamMessage& request) { return std::vector<Frame>{AnswerTo(request, 25).Encode()}; },
         "OnDeliveryFinished 0x0 Delivery sent successfully."},
        {"refused with a code",
         [](CStreamMessage& request) {
             return std::vector<Frame>{
                 FailureTo(request, 25, static_cast<int32_t>(0x88040101), "busy").Encode()};
         },
         "OnDeliveryFinished 0x88040101 busy"},
        {"refused without a code",
         [](CStreamMessage& request) {
             return std::vector<Frame>{FailureTo(request, 25, 0, "").Encode()};
         },
         "OnDeliveryFinished 0x84140103 "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        host.log.Clear();
        Answer(test.answer);
        Handler().QueueTxn(new CFinishDeliveryTxn(true, true, recipients, 4096, host.deliveryId));
        ASSERT_TRUE(host.log.WaitFor("OnDeliveryFinished"));
        EXPECT_EQ(host.log.Lines(), std::vector<std::string>{test.report});
        ASSERT_TRUE(WaitIdle());
    }
}

// A finish without an answer is sent a second time before it fails, and the host hears of one
// failure, not two. The repeat must equal the first byte for byte, transaction number included.
TEST_F(DeliveryServerTxnTest, AnUnansweredFinishIsSentOnceMoreAlikeThenFails) {
    KeepRequests();
    {
        // The caller's map goes away while the finish waits for its answer.
        DeliveryRecipientMap recipients = {{"amy@example.org", "bbb-aaa"}};
        Handler().QueueTxn(new CFinishDeliveryTxn(true, false, recipients, 4096, host.deliveryId));
        // Cleared as well as left to go out of scope, so a transaction that merely referred to the
        // map would send no recipients the second time; the count of 1 below shows that it did
        // not.
        recipients.clear();
    }
    ASSERT_TRUE(host.log.WaitFor("OnDeliveryFinished", std::chrono::seconds(10)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(host.log.Lines(),
              std::vector<std::string>{std::string("OnDeliveryFinished 0x84140103 ") +
                                       CFinishDeliveryTxn::kNoAnswerText});
    const std::vector<Bytes> sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    // Read from the repeat, which goes out long after the caller's map is gone.
    EXPECT_EQ(vsm::test::Receive(sent[1])->GetInt32Property("NumRecipients"), 1);
}

// The server refuses with 0x88040101, yet the logon failure carries 0x88040147: the code of the
// refusal is replaced, and its text "gone" is not in the line. The request names the recipient's
// key part as both user and ticket.
TEST_F(DeliveryServerTxnTest, ARefusedKeyIsAnInvalidTicketWhateverTheCode) {
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    Answer([](CStreamMessage& request) {
        EXPECT_EQ(request.GetStringProperty("UserName"), request.GetStringProperty("Ticket"));
        return std::vector<Frame>{
            FailureTo(request, 3, static_cast<int32_t>(0x88040101), "gone").Encode()};
    });
    Handler().QueueTxn(new CReceiveDeliveryTxn("rrrrrrrrrrrrrrr"));
    ASSERT_TRUE(delivery.log.WaitFor("FireOnLogonFailed"));
    EXPECT_EQ(delivery.log.Lines(), std::vector<std::string>{"FireOnLogonFailed 0x88040147"});
}

// Files left unrestored keep the receive from passing for a whole one: the
// outcome says so, named, whether or not the receipt was taken.
TEST_F(DeliveryServerTxnTest, AReceiptEndsTheReceiveWhetherOrNotTheServerTakesIt) {
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    const std::string notRestored = "Delivery received, but 1 file(s) could not be restored on "
                                    "this system (a form only the sender's system restores): "
                                    "sub/take.wav.";
    struct Case {
        bool accepted;
        std::vector<std::string> notRestored;
        std::string outcome;
    };
    // A refused receipt alone still ends with code 0x0 and differs in its text. A file left
    // unrestored changes the code to 0x40104 in both cases, and a refused receipt then adds a
    // sentence after the file's name.
    const Case cases[] = {
        {true, {}, std::string("0x0 ") + CDeliveryCompleteTxn::kReceivedText},
        {false, {}, std::string("0x0 ") + CDeliveryCompleteTxn::kReceiptNotSentText},
        {true, {"sub/take.wav"}, "0x40104 " + notRestored},
        {false, {"sub/take.wav"}, "0x40104 " + notRestored + "  Receipt notification not sent."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.outcome);
        host.log.Clear();
        delivery.log.Clear();
        Answer([&test](CStreamMessage& request) {
            EXPECT_EQ(request.GetInt32Property("MsgType"), 71);
            return std::vector<Frame>{
                test.accepted ? AnswerTo(request, 25).Encode()
                              : FailureTo(request, 25, static_cast<int32_t>(0x88040101)).Encode()};
        });
        Handler().QueueTxn(new CDeliveryCompleteTxn("rrrrrrrrrrrrrrr", test.notRestored));
        // The log-off is the last thing awaited, and the outcome must already be in the host's log
        // by then. It comes in every case, also when the server refuses the receipt.
        ASSERT_TRUE(delivery.log.WaitFor("PostLogoff"));
        EXPECT_EQ(host.log.Lines(), std::vector<std::string>{"OnDeliveryFinished " + test.outcome});
        ASSERT_TRUE(WaitIdle());
    }
}

// A long list is named in part and counted, so the text fits a status
// window whole; a name is never cut inside a character.
TEST(DeliveryCompleteTxnTextTest, NamesTheFirstFilesLeftOutAndCountsTheRest) {
    // These pieces are spelled out here and not taken from the class, so a change of wording has
    // to be made in both places.
    const std::string start = "Delivery received, but ";
    const std::string why =
        " could not be restored on this system (a form only the sender's system restores): ";
    const std::vector<std::string> seven = {"a.wav", "b.wav", "c.wav", "d.wav",
                                            "e.wav", "f.wav", "g.wav"};
    // Cut at 37 bytes, its "\xC3\xA9" would be split.
    const std::string longName = std::string(36, 'x') + "\xC3\xA9.wav";
    // Each name is 73 bytes long and ends in a character of three bytes. The list would run to
    // hundreds of kilobytes if it were written out.
    const std::vector<std::string> manyLong(4000, std::string(70, 'y') + "\xE2\x82\xAC");
    struct Case {
        const char* name;
        std::vector<std::string> notRestored;
        bool receiptSent;
        std::string text;
    };
    const Case cases[] = {
        {"two named",
         {"take.wav", "sub/b.wav"},
         true,
         start + "2 file(s)" + why + "take.wav, sub/b.wav."},
        {"past five counted", seven, true,
         start + "7 file(s)" + why + "a.wav, b.wav, c.wav, d.wav, e.wav and 2 more."},
        {"a long name cut before a character",
         {longName},
         true,
         start + "1 file(s)" + why + std::string(36, 'x') + "...."},
        {"receipt not sent",
         {"take.wav"},
         false,
         start + "1 file(s)" + why + "take.wav.  Receipt notification not sent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDeliveryCompleteTxn::OutcomeText(c.receiptSent, c.notRestored), c.text);
    }
    const std::string longest = CDeliveryCompleteTxn::OutcomeText(false, manyLong);
    // With long names the length limit takes hold before the limit of five names: one name is
    // written and 3999 are counted, also with the receipt sentence added. The rest must be counted
    // from the names really written, not from a fixed five.
    EXPECT_LE(longest.size(), CDeliveryCompleteTxn::kMaxOutcomeText) << longest;
    EXPECT_NE(longest.find(" and 3999 more."), std::string::npos) << longest;
}

// A success of a type the request was not answered with, as the server
// would send it: a login's, a join's (for the request before the join) or a
// price's answer.
std::vector<vsm::test::LoopbackResponder::Frame> SuccessOfType(CStreamMessage& request,
                                                               int32_t type) {
    // A join needs its properties and a readable body. A bare frame could be refused as malformed,
    // and the tests would then pass for the wrong reason.
    if (type == 3)
        return {AnswerTo(request, 3)
                    .String("ProjectId", "")
                    .Int32("SessionPermissions", 4)
                    .Int32("SourcePlatform", 0)
                    .String("DeliveryName", "elsewhere")
                    .String("OwnerName", "eve")
                    .Body(vsm::test::JoinBody())
                    .Encode()};
    if (type == 67)
        return {
            AnswerTo(request, 67).Int32("DeliveryCost", 1).String("DeliveryCostMsg", "1").Encode()};
    // Used for the login's type 22 and also for 20 and 25. The empty name and the user id 0 matter
    // for the login: carried out, it would log on a user without a name.
    return {AnswerTo(request, type).String("UserName", "").Int32("UserId", 0).Encode()};
}

// What a success carried out would have told: a logon, a joined session, a
// price.
std::vector<std::string> CarriedOut(const vsm::test::CallLog& log) {
    // Collects the traces in the order of the marks, not of time, which is enough because the
    // tests expect none. When one fails, the lines found are shown in the message.
    std::vector<std::string> found;
    for (const char* mark : {"OnLoggedOn", "SetConnectionState", "SubscribeAjcTopic",
                             "OnSessionJoined", "OnDeliveryPrice"})
        for (const std::string& line : log.Matching(mark))
            found.push_back(line);
    return found;
}

// Each delivery request answered by a success of another type than its own:
// the answer is not carried out (a login's logged a nameless user on before
// the delivery reported its outcome, a finish reported the delivery sent),
// and the request fails saying the answer cannot be read.
TEST_F(DeliveryServerTxnTest, ASuccessOfAnotherTypeFailsEachRequestWithoutBeingCarriedOut) {
    // Static, so the maker below can use it without capturing it.
    static const DeliveryRecipientMap recipients = {{"amy@example.org", "bbb-aaa"}};
    const std::string receiptNotSent =
        std::string("OnDeliveryFinished 0x0 ") + CDeliveryCompleteTxn::kReceiptNotSentText;
    struct Case {
        const char* name;
        AppMode mode;
        // A maker and not a finished transaction, because the handler takes a new one for each
        // case.
        std::function<CServerTxn*()> make;
        int32_t answerType;
        // The outcome: its log (the host's or the server communication's)
        // and the one line it holds.
        bool toHost;
        std::string outcome;
    };
    const auto price = [] { return new CPriceDeliveryTxn(4096, 2); };
    const auto create = [this] {
        return new CCreateDeliveryTxn(4096, 2, 650, "hello", "mix", host.ticket);
    };
    const auto finish = [this] {
        return new CFinishDeliveryTxn(true, true, recipients, 4096, host.deliveryId);
    };
    const auto receive = [] { return new CReceiveDeliveryTxn("rrrrrrrrrrrrrrr"); };
    // A reconnect's: the key opens the delivery again.
    const auto reopen = [] {
        auto* txn = new CReceiveDeliveryTxn("rrrrrrrrrrrrrrr");
        // This flag alone sets the case apart from the plain receive: the same wrong answer is
        // then reported as OnReconnectFailed and not as FireOnLogonFailed.
        txn->SetExpedited(true);
        return txn;
    };
    const auto receipt = [] { return new CDeliveryCompleteTxn("rrrrrrrrrrrrrrr"); };
    const std::string unreadablePrice =
        "OnPriceRefused 0x84140102 The server's answer cannot be read.";
    const std::string notCreated = std::string("FireOnCreateDeliveryFailed 0x84140102 0 ") +
                                   CCreateDeliveryTxn::kNotCreatedText;
    const std::string notFinished =
        std::string("OnDeliveryFinished 0x84140102 ") + CFinishDeliveryTxn::kUnreadableText;
    const std::vector<Case> cases = {
        {"price by a login", APP_MODE_SEND_DELIVERY, price, 22, true, unreadablePrice},
        {"price by a join", APP_MODE_SEND_DELIVERY, price, 3, true, unreadablePrice},
        {"create by a login", APP_MODE_SEND_DELIVERY, create, 22, false, notCreated},
        {"create by a price", APP_MODE_SEND_DELIVERY, create, 67, false, notCreated},
        {"finish by a login", APP_MODE_SEND_DELIVERY, finish, 22, true, notFinished},
        {"finish by a join", APP_MODE_SEND_DELIVERY, finish, 3, true, notFinished},
        {"receive by a login", APP_MODE_RECEIVE_DELIVERY, receive, 22, false,
         "FireOnLogonFailed 0x84140102"},
        {"receive by a price", APP_MODE_RECEIVE_DELIVERY, receive, 67, false,
         "FireOnLogonFailed 0x84140102"},
        {"a reconnect's receive by a login", APP_MODE_RECEIVE_DELIVERY, reopen, 22, false,
         "OnReconnectFailed 0x84140102"},
        {"receipt by a login", APP_MODE_RECEIVE_DELIVERY, receipt, 22, true, receiptNotSent},
        {"receipt by a join", APP_MODE_RECEIVE_DELIVERY, receipt, 3, true, receiptNotSent},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CStatus::GetStatus()->SetMode(test.mode);
        log.Clear();
        delivery.log.Clear();
        host.log.Clear();
        Answer(
            [&test](CStreamMessage& request) { return SuccessOfType(request, test.answerType); });
        Handler().QueueTxn(test.make());
        vsm::test::CallLog& outcomes = test.toHost ? host.log : delivery.log;
        // The first word of the expected line, for example "FireOnLogonFailed", is what to wait
        // for. A wrong code or text then shows up in the comparison below instead of as a wait
        // that runs out.
        const std::string word = test.outcome.substr(0, test.outcome.find(' '));
        ASSERT_TRUE(outcomes.WaitFor(word));
        // The checks below look for things that must not happen, so they wait until the handler
        // has finished and nothing more can be logged.
        ASSERT_TRUE(WaitIdle());
        // Only lines with this word are compared, since a receipt, for one, also logs the log-off.
        // A second outcome would still be found.
        EXPECT_EQ(outcomes.Matching(word), std::vector<std::string>{test.outcome});
        EXPECT_EQ(CarriedOut(log), std::vector<std::string>{});
        EXPECT_EQ(CarriedOut(delivery.log), std::vector<std::string>{});
    }
}

// A final answer that comes after the cancel, too late to cancel: the
// finish's own acknowledgement is still taken, but a success of another type
// is carried out no more than it would be without the cancel.
TEST_F(DeliveryServerTxnTest, AnAnswerTooLateToCancelIsCarriedOutOnlyWhenItIsOfItsType) {
    static const DeliveryRecipientMap recipients = {{"amy@example.org", "bbb-aaa"}};
    struct Case {
        const char* name;
        int32_t answerType;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"its acknowledgement", 25,
         std::string("OnDeliveryFinished 0x0 ") + CFinishDeliveryTxn::kSentText},
        {"a login's answer", 22,
         std::string("OnDeliveryFinished 0x84140102 ") + CFinishDeliveryTxn::kUnreadableText},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        log.Clear();
        delivery.log.Clear();
        host.log.Clear();
        // Declared inside the loop, so each case starts unasked and its wait can't pass on the
        // case before.
        std::atomic<bool> finishAsked{false};
        // The finish goes unanswered; its answer comes in place of the
        // cancel's, as the server had sent it before the cancel arrived.
        Answer([&](CStreamMessage& request) {
            // As long as the cancel, type 19, has not come, requests are left unanswered. The
            // answer under test then goes out as the reply to the cancel, built from that request.
            if (request.GetInt32Property("MsgType") != 19) {
                finishAsked = true;
                return std::vector<Frame>{};
            }
            return SuccessOfType(request, test.answerType);
        });
        auto* txn = new CFinishDeliveryTxn(true, true, recipients, 4096, host.deliveryId);
        // Taken before queueing, as the transaction may not be touched afterwards.
        const int32_t number = txn->GetTxnNumber();
        Handler().QueueTxn(txn);
        ASSERT_TRUE(vsm::test::Eventually([&] { return finishAsked.load(); }));
        Handler().CancelTxn(number);
        ASSERT_TRUE(host.log.WaitFor("OnDeliveryFinished"));
        ASSERT_TRUE(WaitIdle());
        // One line is expected although both a finish and its cancel were sent: a cancel that came
        // too late must not add an outcome of its own. The acknowledgement of type 25 counts as
        // sent, the login of type 22 as unreadable.
        EXPECT_EQ(host.log.Matching("OnDeliveryFinished"), std::vector<std::string>{test.outcome});
        EXPECT_EQ(CarriedOut(log), std::vector<std::string>{});
        EXPECT_EQ(CarriedOut(delivery.log), std::vector<std::string>{});
    }
}

// A receive cancelled while its key is asked about: the cancel's answer (or
// one of another type) does not log the user on.
TEST_F(DeliveryServerTxnTest, ACancelledReceiveIsNotLoggedOnByTheAnswerToItsCancel) {
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    // 20 is the type that answers a cancel and 22 a login's. Both come as successes with an empty
    // user name and id 0, so carrying either out as a logon would leave a trace.
    for (const int32_t answerType : {20, 22}) {
        SCOPED_TRACE(answerType);
        log.Clear();
        delivery.log.Clear();
        std::atomic<bool> receiveAsked{false};
        Answer([&](CStreamMessage& request) {
            if (request.GetInt32Property("MsgType") != 19) {
                receiveAsked = true;
                return std::vector<Frame>{};
            }
            return SuccessOfType(request, answerType);
        });
        auto* txn = new CReceiveDeliveryTxn("rrrrrrrrrrrrrrr");
        const int32_t number = txn->GetTxnNumber();
        Handler().QueueTxn(txn);
        ASSERT_TRUE(vsm::test::Eventually([&] { return receiveAsked.load(); }));
        Handler().CancelTxn(number);
        // No outcome line is awaited here; the idle handler shows that the cancel has run its
        // course, and the empty lists that it logged nobody on.
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(CarriedOut(log), std::vector<std::string>{});
        EXPECT_EQ(CarriedOut(delivery.log), std::vector<std::string>{});
    }
}

// A media-server client that counts the keep-alives.
class KeepAliveCounter : public IFtpWrapper {
public:
    // Holds a reference, so the counter must outlive the client. The test sees to that by waiting
    // for the idle handler before its local counter goes.
    explicit KeepAliveCounter(std::atomic<int>& loves) : m_loves(loves) {}
    void Connect(const std::string&, const std::string&, uint16_t) override {}
    void Disconnect() override {}
    void ForcefulDisconnect() override {}
    void SendSTOR(const std::string&) override {}
    void SendAPPE(const std::string&) override {}
    int32_t SendRETR(const std::string&, int64_t) override { return 0; }
    void SendLove() override { ++m_loves; }
    // Claims that the whole chunk was sent, so no caller sees a short write; the other transfer
    // calls do nothing and return 0.
    size_t SendChunk(const void*, size_t count) override { return count; }
    size_t RcvChunk(void*, size_t) override { return 0; }
    int32_t CloseRemoteFile() override { return 0; }
    void CancelTransfer() override {}

private:
    std::atomic<int>& m_loves;
};

// An upload whose whole run is the storing callbacks of `seconds` seconds
// on its own clock, which starts at `start`, one callback a second.
class StoringCallbacks : public CDelivPostTxn {
public:
    // There is no script and no source file, since no data is ever sent. The clock, the counter
    // and the promise come from the test, and the last two are kept by reference.
    StoringCallbacks(uint64_t deliveryId, int64_t start, int seconds, std::atomic<int>& loves,
                     std::promise<void>& done)
        : CDelivPostTxn(nullptr, deliveryId, std::string()), m_now(start), m_seconds(seconds),
          m_loves(loves), m_done(done) {
        // DoStart is emptied below, so the connection's data is filled in by hand. The address is
        // never dialled, because CreateClient hands out the counter in place of a real client.
        m_host = "127.0.0.1";
        m_port = 1;
        m_ticket = "ticket";
        // The clock reads m_now, so minutes of storing pass in an instant and the count doesn't
        // depend on the machine's speed.
        SetClock([this] { return m_now.load(); });
    }

protected:
    void DoStart() override {}
    // Does all the work in this one call and returns null, so no request goes to the server. The
    // keep-alives can be sent between Connect and Disconnect alone, as they need the client. The
    // state is set to complete before the promise releases the test.
    std::unique_ptr<CRequest> DoCreateNextRequest() override {
        if (Connect() == 0) {
            // Both ends are included: 30 seconds make 31 callbacks, at 0 to 30 seconds after the
            // start. The clock moves on 1000 ms after each callback, so the first one sees the
            // start time itself.
            for (int second = 0; second <= m_seconds; ++second, m_now += 1000)
                static_cast<void>(StatusCallback(DELIVERY_PROGRESS_ID, 0, 0));
        }
        Disconnect();
        SetState(COMPLETE);
        // The test wakes here while the handler still holds this transaction, so the future alone
        // does not show that the references are out of use.
        m_done.set_value();
        return nullptr;
    }
    void DoPassed() override {}
    IFtpWrapper* CreateClient() override { return new KeepAliveCounter(m_loves); }

private:
    std::atomic<int64_t> m_now;
    const int m_seconds;
    std::atomic<int>& m_loves;
    std::promise<void>& m_done;
};

// The storing callbacks' keep-alive time is shared by the process, but each
// upload starts it afresh on its own connection and clock: an earlier
// upload's time neither sends one at once nor holds one back.
TEST_F(DeliveryServerTxnTest, EachUploadsStoringKeepsItsOwnKeepAliveTime) {
    struct Case {
        const char* name;
        int64_t start;
        int seconds;
        int loves;
    };
    // The counts fit one keep-alive a minute: none in 30 seconds, one in 90, two in 150. The order
    // matters. With the first upload's time left over, the second would send one at its first
    // callback and reach 2. With the second's left over, the third, starting at 500 ms, would seem
    // to lie before the last keep-alive and send none.
    const Case cases[] = {
        {"a first upload", 0, 30, 0},
        {"a later one on a clock far ahead", 10000000, 90, 1},
        {"a later one on a clock far behind", 500, 150, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::promise<void> done;
        std::atomic<int> loves{0};
        // Taken before the transaction is queued, so the wait below is ready however soon the run
        // ends.
        std::future<void> finished = done.get_future();
        Handler().QueueTxn(
            new StoringCallbacks(host.deliveryId, test.start, test.seconds, loves, done));
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // The transaction is gone before the counter.
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(loves.load(), test.loves);
    }
}

} // namespace
