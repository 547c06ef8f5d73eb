// The transaction base and the handler against a loopback responder: numbering,
// the busy owner, failover, expedited work, pausing, cancelling and shutdown.
#include "platform/dispatch/PlainDispatcher.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/EngineFixture.h"
#include "tests/transactions/GateTxn.h"
#include "tests/transactions/ReceivedFrame.h"
#include "transactions/FileSystemViewTxn.h"
#include "transactions/Listener.h"
#include "transactions/MessageFactories.h"
#include "transactions/Response.h"
#include "transactions/ServerMsgType.h"

#include <atomic>
#include <climits>
#include <future>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vsm::test::AnswerTo;
using vsm::test::CallLog;
using vsm::test::Eventually;
using vsm::test::FailureTo;
using vsm::test::Line;
using vsm::test::ProbeTxn;

class TxnEngineTest : public vsm::test::EngineFixture {
protected:
    // A response to the probe as the queue listener makes it.
    std::unique_ptr<CResponse> ResponseFor(int32_t txnNumber, bool success, int32_t errorCode = 0) {
        vsm::test::WireFrame frame(vsm::test::kSystemQueue);
        frame.Int32("MsgType", 37)
            .Bool("Success", success)
            .Int32("TxnNumber", txnNumber)
            .Int32("MsgNum", 1)
            .Int32("TotalMsgs", 1)
            .Int32("ErrorCode", errorCode);
        auto message = vsm::test::Receive(frame.Encode());
        auto response = ResponseFactory(message.get());
        response->Initialize(message.get());
        return response;
    }

    // Queues a probe whose request the responder holds back; returns its
    // number once the request went out.
    int32_t QueueHeldProbe(CallLog& probes) {
        auto* txn = new ProbeTxn(probes);
        const int32_t number = txn->GetTxnNumber();
        const int64_t seen = responder.StreamMessagesSeen();
        Handler().QueueTxn(txn);
        EXPECT_TRUE(WaitForRequests(seen + 1));
        return number;
    }

    // Answers the responder holds back, shared with the answerer: a restarted
    // transaction's repeated request may reach it after the test body ended.
    // The responder counts a request before it asks for the answer, so a test
    // waits for the answers themselves.
    class HeldAnswers {
    public:
        void Add(Frame frame) {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(std::move(frame));
        }
        // The first `count` answers once there are that many; fewer when the
        // wait's bound passed first.
        std::vector<Frame> First(size_t count) {
            std::vector<Frame> first;
            Eventually([&] {
                std::lock_guard lock(m_mutex);
                if (m_frames.size() < count)
                    return false;
                first.assign(m_frames.begin(), m_frames.begin() + static_cast<ptrdiff_t>(count));
                return true;
            });
            return first;
        }

    private:
        std::mutex m_mutex;
        std::vector<Frame> m_frames;
    };

    // A normal probe, then an expedited one, both requests held by the
    // server: their answers, once both were asked.
    struct HeldPair {
        int32_t normal = 0;
        int32_t fast = 0;
        std::vector<Frame> answers;
    };
    HeldPair QueueHeldNormalAndExpedited() {
        auto held = std::make_shared<HeldAnswers>();
        Answer([held](CStreamMessage& request) {
            held->Add(vsm::test::AnswerTo(request, 37).Encode());
            return std::vector<Frame>{};
        });
        HeldPair pair;
        pair.normal = QueueHeldProbe(probes);
        auto* expedited = new ProbeTxn(probes);
        pair.fast = expedited->GetTxnNumber();
        Handler().QueueExpeditedTxn(expedited);
        pair.answers = held->First(2);
        return pair;
    }

    CallLog probes;
};

TEST_F(TxnEngineTest, NumbersGoRoundOnceAndSkipZero) {
    const std::pair<int32_t, std::vector<int32_t>> cases[] = {
        {INT_MAX, {INT_MAX, INT_MIN, INT_MIN + 1}},
        {-2, {-2, -1, 1, 2}},
        {0, {0, 1}},
    };
    for (const auto& [start, expected] : cases) {
        CServerTxn::SetNextTxnNumber(start);
        std::vector<int32_t> numbers;
        for (size_t i = 0; i < expected.size(); ++i)
            numbers.push_back(ProbeTxn(probes).GetTxnNumber());
        EXPECT_EQ(numbers, expected) << start;
    }
    CServerTxn::SetNextTxnNumber(1000);
}

TEST_F(TxnEngineTest, AnotherTransactionsResponseIsRefusedAndChangesNothing) {
    ProbeTxn txn(probes);
    CServerTxn::SetBusy(true, 4242);
    auto response = ResponseFor(txn.GetTxnNumber() + 1, true);
    EXPECT_FALSE(txn.ProcessResponse(response.get()));
    EXPECT_EQ(txn.GetState(), INITIALIZED);
    EXPECT_EQ(CServerTxn::GetBusyOwner(), 4242);
    CServerTxn::SetBusy(false, 4242);
    EXPECT_NE(testLog.Text().find("Wrong sequence number.  Ignoring response - " +
                                  std::to_string(txn.GetTxnNumber() + 1)),
              std::string::npos);
}

// A refusal whose code does not say failure (none, the cancel code, another
// success) still fails, as an unknown error: passed on as it came, a caller
// testing the code would take it as done or as the user's cancel.
TEST_F(TxnEngineTest, ARefusalWithoutAFailureCodeFailsAsAnUnknownError) {
    const struct {
        int32_t sent;
        int32_t told;
        const char* logged;
    } cases[] = {
        {0, static_cast<int32_t>(0x84140103), "INVALID ERROR CODE FROM SERVER!!"},
        {0x00040103, static_cast<int32_t>(0x84140103), nullptr},
        {0x00000005, static_cast<int32_t>(0x84140103), nullptr},
        {static_cast<int32_t>(0x88040109), static_cast<int32_t>(0x88040109), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        probes.Clear();
        ProbeTxn txn(probes);
        auto response = ResponseFor(txn.GetTxnNumber(), false, c.sent);
        EXPECT_TRUE(txn.ProcessResponse(response.get()));
        EXPECT_EQ(txn.GetState(), COMPLETE);
        EXPECT_EQ(probes.Matching("DoFailed"),
                  (std::vector<std::string>{Line("DoFailed", txn.GetTxnNumber(), c.told)}));
        if (c.logged) {
            EXPECT_NE(testLog.Text().find(c.logged), std::string::npos);
        }
    }
}

// One part of an answer in parts: its number, and how many parts it says
// the answer has.
struct Part {
    int32_t number;
    int32_t of;
};

// An answer in parts is whole only when its parts come in turn: one left out,
// one repeated or a count that changes would hand on a view that is not the
// server's, as if it were. One numbered 0 of 0 is whole by itself.
TEST_F(TxnEngineTest, AnAnswerInPartsIsCarriedOutOnlyWhenItsPartsComeInTurn) {
    const struct {
        const char* name;
        std::vector<Part> parts;
        std::string told;
        std::string viewed;
    } cases[] = {
        {"in turn", {{1, 3}, {2, 3}, {3, 3}}, "FireOnFileSystemView Projects 0", "abc"},
        {"started again unasked",
         {{1, 2}, {1, 2}, {2, 2}},
         "FireOnFileSystemViewFailed 0x84140102 7",
         ""},
        {"one left out", {{1, 3}, {3, 3}}, "FireOnFileSystemViewFailed 0x84140102 7", ""},
        {"one repeated",
         {{1, 3}, {2, 3}, {2, 3}, {3, 3}},
         "FireOnFileSystemViewFailed 0x84140102 7",
         ""},
        {"no first", {{2, 2}}, "FireOnFileSystemViewFailed 0x84140102 7", ""},
        {"count changed", {{1, 3}, {2, 2}}, "FireOnFileSystemViewFailed 0x84140102 7", ""},
        {"beyond its count", {{3, 2}}, "FireOnFileSystemViewFailed 0x84140102 7", ""},
        // Its number equal to its count: the whole answer in one.
        {"0 of 0", {{0, 0}}, "FireOnFileSystemView Projects 0", "a"},
        {"0 of 0 after a first part",
         {{1, 2}, {0, 0}},
         "FireOnFileSystemViewFailed 0x84140102 7",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        CFileSystemViewTxn view(7, CFileViewFilter{});
        const std::string path = view.GetViewFilePath();
        for (size_t i = 0; i < c.parts.size() && view.GetState() != COMPLETE; ++i) {
            const Part part = c.parts[i];
            const std::string data(1, static_cast<char>('a' + i));
            vsm::test::WireFrame frame(vsm::test::kSystemQueue);
            frame.Int32("MsgType", MSGTYPE_FILE_SYSTEM_VIEW_RESPONSE)
                .Bool("Success", true)
                .Int32("TxnNumber", view.GetTxnNumber())
                .Int32("MsgNum", part.number)
                .Int32("TotalMsgs", part.of)
                .String("ViewName", "Projects")
                .Bool("SecureMode", false)
                .Body(vsm::test::WireBody().Int32(1).Raw({static_cast<uint8_t>(data[0])}));
            auto message = vsm::test::Receive(frame.Encode());
            auto response = ResponseFactory(message.get());
            response->Initialize(message.get());
            EXPECT_TRUE(view.ProcessResponse(response.get()));
        }
        EXPECT_EQ(view.GetState(), COMPLETE);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{c.told}));
        if (!c.viewed.empty()) {
            EXPECT_EQ(vsm::test::readFile(path), c.viewed);
        } else {
            EXPECT_NE(access(path.c_str(), F_OK), 0);
        }
        unlink(path.c_str());
    }
}

// A first part starts the answer again only for a request asked again: a
// server that kept sending the first part of an unfinished answer would
// otherwise start the wait again with each one, and hold the request (and all
// work behind it) for ever.
TEST_F(TxnEngineTest, AFirstPartStartsTheAnswerAgainOnlyAfterTheRequestIsAskedAgain) {
    const struct {
        const char* name;
        // The parts that answer each ask in turn; later asks get none.
        std::vector<std::vector<Part>> answers;
        bool passes;
        int64_t asks;
    } cases[] = {
        {"repeated without a new ask", {{{1, 2}, {1, 2}, {1, 2}}}, false, 1},
        {"again after a failover asked again", {{{1, 2}}, {{1, 2}, {2, 2}}}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probes.Clear();
        auto asked = std::make_shared<std::atomic<size_t>>(0);
        Answer([asked, answers = c.answers](CStreamMessage& request) {
            std::vector<Frame> frames;
            const size_t ask = asked->fetch_add(1);
            for (const Part& part : ask < answers.size() ? answers[ask] : std::vector<Part>{})
                frames.push_back(AnswerTo(request, 37, true, part.number, part.of)
                                     .String("Timestamp", "1")
                                     .Encode());
            return frames;
        });
        const int64_t seen = responder.StreamMessagesSeen();
        auto* txn = new ProbeTxn(probes);
        const int32_t number = txn->GetTxnNumber();
        Handler().QueueTxn(txn);
        ASSERT_TRUE(probes.WaitFor(Line("Deleted", number)));
        // Failed without an answer it could carry out (a view's shows the
        // code an unreadable answer gives).
        const std::string told = c.passes ? Line("DoPassed", number) : Line("DoFailed", number, -1);
        EXPECT_EQ(probes.Matching("Do"), (std::vector<std::string>{told}));
        EXPECT_EQ(responder.StreamMessagesSeen() - seen, c.asks);
        if (!c.passes) {
            EXPECT_NE(testLog.Text().find("Part 1 of 2 does not follow part 1 of 2"),
                      std::string::npos);
        }
    }
}

TEST_F(TxnEngineTest, CancelBeforeRunningTwiceAndAfterCompletion) {
    ProbeTxn waiting(probes);
    EXPECT_TRUE(waiting.Cancel());
    EXPECT_FALSE(waiting.Cancel());
    EXPECT_EQ(probes.Matching("DoCancel"),
              (std::vector<std::string>{Line("DoCancel", waiting.GetTxnNumber())}));

    Answer(AnswerAll);
    auto* done = new ProbeTxn(probes);
    const int32_t number = done->GetTxnNumber();
    Handler().QueueTxn(done);
    ASSERT_TRUE(probes.WaitFor(Line("Deleted", number)));
    EXPECT_FALSE(Handler().CancelTxn(number));
    EXPECT_FALSE(Handler().CancelTxn(-1));
}

TEST_F(TxnEngineTest, ACancelledQueuedTransactionGoesAtOnce) {
    Answer([](CStreamMessage&) { return std::vector<Frame>{}; });
    QueueHeldProbe(probes);
    auto* queued = new ProbeTxn(probes);
    const int32_t number = queued->GetTxnNumber();
    Handler().QueueTxn(queued);
    EXPECT_TRUE(Handler().CancelTxn(number));
    EXPECT_EQ(probes.Matching("DoCancel"), (std::vector<std::string>{Line("DoCancel", number)}));
    EXPECT_TRUE(probes.WaitFor(Line("Deleted", number), 0ms));
}

// The queued transaction's cancel ends the logon, which cancels all work from
// inside that outcome: the transaction is told and deleted once, and the one
// the server holds goes with the logon.
TEST_F(TxnEngineTest, ACancelAllInsideAQueuedTransactionsCancelDisposesOfItOnce) {
    Answer([](CStreamMessage&) { return std::vector<Frame>{}; });
    const int32_t held = QueueHeldProbe(probes);
    auto* queued = new ProbeTxn(probes);
    const int32_t number = queued->GetTxnNumber();
    queued->onCancel = [this] { Handler().CancelAllTxnsDisconnect(); };
    Handler().QueueTxn(queued);
    EXPECT_TRUE(Handler().CancelTxn(number));
    EXPECT_EQ(probes.Matching(Line("Deleted", number)),
              (std::vector<std::string>{Line("Deleted", number)}));
    EXPECT_TRUE(probes.WaitFor(Line("Deleted", held)));
}

// Cancelled once the handler has taken it, before or while it starts: the
// cancel that finds it not yet started reports it, so it is over once the
// handler's step returns, sending nothing (neither starting when taken),
// rather than waiting for an answer to nothing and failing over for ever;
// work behind it goes on.
TEST_F(TxnEngineTest, ATransactionCancelledAsItIsTakenOrStartsEndsWithoutSending) {
    Answer(AnswerAll);
    for (const bool whileStarting : {false, true}) {
        SCOPED_TRACE(whileStarting ? "while it starts" : "as it is taken");
        std::promise<void> held;
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        auto* txn = new ProbeTxn(probes);
        const int32_t number = txn->GetTxnNumber();
        bool first = true;
        const auto hold = [&] {
            if (std::exchange(first, false)) {
                held.set_value();
                open.wait();
            }
        };
        if (whileStarting) {
            txn->onStart = hold;
        } else {
            txn->beforeSend = hold;
            txn->onStart = [&] { probes.Add(Line("Started", number)); };
        }
        const int sent = responder.StreamMessagesSeen();
        Handler().QueueTxn(txn);
        held.get_future().wait();
        auto cancelled =
            std::async(std::launch::async, [&] { return Handler().CancelTxn(number); });
        ASSERT_TRUE(probes.WaitFor(Line("DoCancel", number)));
        gate.set_value();
        EXPECT_TRUE(cancelled.get());
        ASSERT_TRUE(probes.WaitFor(Line("Deleted", number)));
        auto* next = new ProbeTxn(probes);
        const int32_t nextNumber = next->GetTxnNumber();
        Handler().QueueTxn(next);
        ASSERT_TRUE(probes.WaitFor(Line("DoPassed", nextNumber)));
        EXPECT_TRUE(probes.Matching(Line("Started", number)).empty());
        EXPECT_TRUE(probes.Matching(Line("DoPassed", number)).empty());
        EXPECT_EQ(responder.StreamMessagesSeen(), sent + 1);
    }
}

TEST_F(TxnEngineTest, AWithheldAnswerFailsOverAndTheLateOneCompletesIt) {
    auto held = std::make_shared<HeldAnswers>();
    Answer([held](CStreamMessage& request) {
        held->Add(AnswerTo(request, 37).String("Timestamp", "late").Encode());
        return std::vector<Frame>{};
    });
    const int32_t first = QueueHeldProbe(probes);
    // The resend, after the one-second time-out, under the same number.
    const std::vector<Frame> resent = held->First(2);
    ASSERT_EQ(resent.size(), 2u);
    EXPECT_NE(testLog.Text().find("Timed out after waiting 1 seconds for response.  Queueing "
                                  "failover transaction."),
              std::string::npos);
    responder.Send(resent[0]);
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", first)));

    // The duplicate reaches the next transaction, which refuses it and waits on.
    const int32_t second = QueueHeldProbe(probes);
    const std::vector<Frame> all = held->First(3);
    ASSERT_EQ(all.size(), 3u);
    responder.Send(all[1]);
    responder.Send(all[2]);
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", second)));
    EXPECT_NE(
        testLog.Text().find("Wrong sequence number.  Ignoring response - " + std::to_string(first)),
        std::string::npos);
    EXPECT_EQ(probes.Matching("DoPassed").size(), 2u);
}

// The time-out counts from the request: what reaches the waiting transaction
// meanwhile without answering it (another transaction's answer, a wake) does
// not start it again, or a server chattering about other work would hold an
// unanswered request for ever.
TEST_F(TxnEngineTest, WhatDoesNotAnswerTheRequestDoesNotPutItsTimeOutOff) {
    struct Case {
        const char* name;
        bool wakeOnly;
    };
    for (const Case& test : {Case{"another transaction's answer", false}, Case{"a wake", true}}) {
        SCOPED_TRACE(test.name);
        Answer([](CStreamMessage&) { return std::vector<Frame>{}; });
        const int64_t seen = responder.StreamMessagesSeen();
        const int32_t number = QueueHeldProbe(probes);
        std::atomic<bool> stop{false};
        std::thread chatter([&] {
            // The pace is what is under test: a server chattering steadily,
            // each message well inside the one-second time-out, which a wait
            // started again at each message would never reach.
            while (!stop.load()) {
                Handler().QueueResponse(test.wakeOnly ? nullptr : ResponseFor(number + 1000, true));
                std::this_thread::sleep_for(100ms);
            }
        });
        // The resend after the failover.
        EXPECT_TRUE(WaitForRequests(seen + 2));
        stop.store(true);
        chatter.join();
        Answer(AnswerAll);
        ASSERT_TRUE(probes.WaitFor(Line("DoPassed", number)));
    }
}

TEST_F(TxnEngineTest, AnAnswerThatComesAfterAFailoverReachesTheRestartedTransaction) {
    // The server answers once, late: after a reconnect step took the handler.
    Answer([](CStreamMessage&) { return std::vector<Frame>{}; });
    const int32_t number = QueueHeldProbe(probes);
    std::promise<void> open;
    auto* gate = new vsm::test::GateTxn(open.get_future().share());
    Handler().QueueExpeditedTxn(gate);
    ASSERT_TRUE(vsm::test::Eventually([&] { return Handler().GetCurrentTxn() == gate; }));
    Handler().QueueResponse(ResponseFor(number, true));
    open.set_value();
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", number), 3s));
}

// A probe that runs a step where a reconnect's failover can land: as its
// request is made, or the instant the request's bytes have gone, before the
// send returns.
class FailedOverProbe : public ProbeTxn {
public:
    enum class Where { AsMade, AfterBytes };
    FailedOverProbe(CallLog& log, int32_t mostAsks, Where where, std::function<void()> step)
        : ProbeTxn(log), m_mostAsks(mostAsks), m_where(where), m_step(std::move(step)) {}

protected:
    int32_t MostUnansweredAsks() const override { return m_mostAsks; }
    std::unique_ptr<CRequest> DoCreateNextRequest() override {
        std::function<void()> step = std::exchange(m_step, nullptr);
        if (m_where == Where::AsMade) {
            if (step)
                step();
            step = nullptr;
        }
        return OnlyPart(std::make_unique<HookedRequest>(std::move(step)));
    }

private:
    class HookedRequest : public CTimestampRequest {
    public:
        explicit HookedRequest(std::function<void()> afterBytes)
            : CTimestampRequest("probe"), m_afterBytes(std::move(afterBytes)) {}
        void Send() override {
            CTimestampRequest::Send();
            if (m_afterBytes)
                m_afterBytes();
        }

    private:
        std::function<void()> m_afterBytes;
    };

    int32_t m_mostAsks;
    Where m_where;
    std::function<void()> m_step;
};

// A reconnect's step queued the instant a request has gone out takes the
// transaction away as one that asked: one asked only once (a creation) fails
// at once and is never asked again, since asked twice the server could create
// twice; any other is asked again at once. One queued as the request is made
// takes it away unasked: its request waits for the reconnect's and is asked
// once, after it. None waits out the answer's time-out for an answer its lost
// link will never bring.
TEST_F(TxnEngineTest, AFailoverAtEachInstantOfARequestsSendAsksItOnceMore) {
    using Where = FailedOverProbe::Where;
    struct Case {
        const char* name;
        Where where;
        int32_t mostAsks;
        const char* outcome;
        int64_t asks;
    };
    const Case cases[] = {
        {"sent, asked only once", Where::AfterBytes, 1, "DoFailed", 1},
        {"sent, asked again", Where::AfterBytes, 0, "DoPassed", 2},
        {"being made, asked only once", Where::AsMade, 1, "DoPassed", 1},
        {"being made, asked again", Where::AsMade, 0, "DoPassed", 1},
    };
    // Far off: only a transaction left waiting for the lost answer meets it.
    GetNetworkPrefs()->m_srvrRspTimeout = 60;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        probes.Clear();
        std::atomic<int32_t> underTest{0};
        std::atomic<int32_t> rejoinNumber{0};
        std::atomic<bool> relinked{false};
        std::atomic<int64_t> asks{0};
        // Asks that go out before the reconnect's own are lost with the link;
        // every other request is answered.
        Answer([&](CStreamMessage& request) {
            const int32_t asker = request.GetInt32Property("TxnNumber");
            if (asker == rejoinNumber.load())
                relinked.store(true);
            if (asker == underTest.load() && ++asks > 0 && !relinked.load())
                return std::vector<Frame>{};
            return AnswerAll(request);
        });
        auto* rejoin = new ProbeTxn(probes);
        rejoinNumber.store(rejoin->GetTxnNumber());
        auto* txn = new FailedOverProbe(probes, test.mostAsks, test.where,
                                        [this, rejoin] { Handler().QueueExpeditedTxn(rejoin); });
        const int32_t number = txn->GetTxnNumber();
        underTest.store(number);
        Handler().QueueTxn(txn);
        ASSERT_TRUE(probes.WaitFor(Line("DoPassed", rejoinNumber.load())));
        EXPECT_TRUE(probes.WaitFor(Line(test.outcome, number)));
        ASSERT_TRUE(probes.WaitFor(Line("Deleted", number)));
        EXPECT_EQ(asks.load(), test.asks);
    }
}

// A reconnect's step queued while a request is being made takes the
// transaction away before it asks: the request that still goes out holds the
// busy owner for a transaction no longer running, and the reconnect's own
// request must not wait for it for ever. Both are answered.
TEST_F(TxnEngineTest, AFailoverAsARequestIsMadeLeavesTheNextRequestFree) {
    Answer(AnswerAll);
    auto* rejoin = new ProbeTxn(probes);
    const int32_t rejoinNumber = rejoin->GetTxnNumber();
    auto* txn = new FailedOverProbe(probes, 0, FailedOverProbe::Where::AsMade,
                                    [this, rejoin] { Handler().QueueExpeditedTxn(rejoin); });
    const int32_t number = txn->GetTxnNumber();
    Handler().QueueTxn(txn);
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", rejoinNumber)));
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", number)));
}

// A late answer for a transaction that a failover put back in the queue
// waits for it while another one runs: taken by the running transaction it
// would be lost, and the restarted one would wait for the answer to its
// repeated request, which this server never gives.
TEST_F(TxnEngineTest, ALateAnswerWaitsForItsFailedOverTransaction) {
    const HeldPair held = QueueHeldNormalAndExpedited();
    const int32_t normal = held.normal, fast = held.fast;
    const std::vector<Frame>& answers = held.answers;
    ASSERT_EQ(answers.size(), 2u);
    responder.Send(answers[0]);
    responder.Send(answers[1]);
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", fast)));
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", normal), 3s));
    EXPECT_EQ(testLog.Text().find("Wrong sequence number.  Ignoring response - " +
                                  std::to_string(normal)),
              std::string::npos);
}

// A server that repeats the answer of a waiting transaction while another
// runs cannot make the handler keep every copy: the waiting one needs only
// the first, and each kept copy is scanned on every wake.
TEST_F(TxnEngineTest, RepeatedAnswersForAWaitingTransactionAreNotHoarded) {
    const HeldPair held = QueueHeldNormalAndExpedited();
    const int32_t normal = held.normal, fast = held.fast;
    const std::vector<Frame>& answers = held.answers;
    ASSERT_EQ(answers.size(), 2u);
    for (int copy = 0; copy < 500; ++copy)
        responder.Send(answers[0]);
    responder.Send(answers[1]);
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", fast)));
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", normal), 3s));
    EXPECT_LT(Handler().QueuedResponseCount(), 8u);
}

// A probe of two requests, part 1 of 2 and then part 2 of 2, asked once.
class TwoStepProbe : public ProbeTxn {
public:
    using ProbeTxn::ProbeTxn;

protected:
    int32_t MostUnansweredAsks() const override { return 1; }
    std::unique_ptr<CRequest> DoCreateNextRequest() override {
        auto request = std::make_unique<CTimestampRequest>("probe");
        request->SetPart(++m_step, 2);
        return request;
    }
    // The first step's answer is taken only once the answer sent behind it
    // has been read, so that it is queued before the second step goes out
    // however the threads are scheduled.
    void OnResponse(CResponse* response) override {
        if (response->GetMsgNum() == 1) {
            EXPECT_TRUE(vsm::test::Eventually(
                [response] { return CResponse::LatestArrival() > response->GetArrival(); }));
        }
    }

private:
    int32_t m_step = 0;
};

// The wire names no request, only the transaction: an answer read before
// the request went out answers nothing it asked, even with the right number
// and part. Here the first step's answer brings the second step's behind
// it, and the second step itself is never answered: the transaction must
// not pass.
TEST_F(TxnEngineTest, AnAnswerReadBeforeItsRequestWentOutDoesNotCount) {
    Answer([](CStreamMessage& request) {
        if (request.GetInt32Property("MsgNum") != 1)
            return std::vector<Frame>{};
        return std::vector<Frame>{
            AnswerTo(request, 37, true, 1, 2).String("Timestamp", "1").Encode(),
            AnswerTo(request, 37, true, 2, 2).String("Timestamp", "2").Encode()};
    });
    auto* txn = new TwoStepProbe(probes);
    const int32_t number = txn->GetTxnNumber();
    Handler().QueueTxn(txn);
    ASSERT_TRUE(probes.WaitFor(Line("Deleted", number)));
    EXPECT_EQ(probes.Matching("Do"), (std::vector<std::string>{Line("DoFailed", number, -1)}));
    EXPECT_NE(testLog.Text().find("read before its request went out"), std::string::npos);
}

TEST_F(TxnEngineTest, AnExpeditedTransactionRunsAheadOfTheNormalOne) {
    std::mutex heldMutex;
    std::vector<Frame> held;
    std::atomic<int> requests{0};
    Answer([&](CStreamMessage& request) {
        // The first request (the normal one) is held; the others are answered.
        if (requests++ == 0) {
            std::lock_guard lock(heldMutex);
            held.push_back(AnswerTo(request, 37).Encode());
            return std::vector<Frame>{};
        }
        return AnswerAll(request);
    });
    const int32_t normal = QueueHeldProbe(probes);
    auto* expedited = new ProbeTxn(probes);
    const int32_t fast = expedited->GetTxnNumber();
    Handler().QueueExpeditedTxn(expedited);
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", normal)));
    EXPECT_EQ(probes.Matching("DoPassed"),
              (std::vector<std::string>{Line("DoPassed", fast), Line("DoPassed", normal)}));
    EXPECT_EQ(responder.StreamMessagesSeen(), 3);
}

TEST_F(TxnEngineTest, BlockingHoldsNormalWorkOnlyAndTheFrontGoesFirst) {
    Answer(AnswerAll);
    Handler().BlockNormalTxns();
    auto* back = new ProbeTxn(probes);
    auto* front = new ProbeTxn(probes);
    auto* expedited = new ProbeTxn(probes);
    const std::vector<int32_t> numbers = {expedited->GetTxnNumber(), front->GetTxnNumber(),
                                          back->GetTxnNumber()};
    Handler().QueueTxn(back);
    Handler().QueueTxnFront(front);
    Handler().QueueExpeditedTxn(expedited);
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", numbers[0])));
    EXPECT_FALSE(probes.WaitFor(Line("DoPassed", numbers[1]), 200ms));
    Handler().ResumeNormalTxns();
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", numbers[2])));
    EXPECT_EQ(probes.Matching("DoPassed"),
              (std::vector<std::string>{Line("DoPassed", numbers[0]), Line("DoPassed", numbers[1]),
                                        Line("DoPassed", numbers[2])}));
}

// Blocking while a reconnect step waits for its answer sends that step again at
// once, under its number, and it completes once.
TEST_F(TxnEngineTest, BlockingFailsARunningExpeditedTransactionOver) {
    // Only the failover may resend: the response time-out is far off.
    GetNetworkPrefs()->m_srvrRspTimeout = 30;
    std::atomic<int> requests{0};
    std::mutex numbersMutex;
    std::vector<int32_t> sentNumbers;
    Answer([&](CStreamMessage& request) {
        {
            std::lock_guard lock(numbersMutex);
            sentNumbers.push_back(request.GetInt32Property("TxnNumber"));
        }
        if (requests++ == 0)
            return std::vector<Frame>{};
        return AnswerAll(request);
    });
    auto* expedited = new ProbeTxn(probes);
    const int32_t number = expedited->GetTxnNumber();
    Handler().QueueExpeditedTxn(expedited);
    ASSERT_TRUE(WaitForRequests(1));
    Handler().BlockNormalTxns();
    ASSERT_TRUE(probes.WaitFor(Line("DoPassed", number)));
    {
        std::lock_guard lock(numbersMutex);
        EXPECT_EQ(sentNumbers, (std::vector<int32_t>{number, number}));
    }
    EXPECT_EQ(probes.Matching("DoPassed").size(), 1u);
    Handler().ResumeNormalTxns();
    GetNetworkPrefs()->m_srvrRspTimeout = 1;
}

// Reconnect steps queued behind a running one go when the reconnect is given
// up; normal work then runs again.
TEST_F(TxnEngineTest, UnblockingFlushesTheWaitingReconnectSteps) {
    Answer([](CStreamMessage&) { return std::vector<Frame>{}; });
    Handler().BlockNormalTxns();
    auto* running = new ProbeTxn(probes);
    auto* waiting = new ProbeTxn(probes);
    const int32_t waitingNumber = waiting->GetTxnNumber();
    Handler().QueueExpeditedTxn(running);
    ASSERT_TRUE(WaitForRequests(1));
    Handler().QueueExpeditedTxn(waiting);
    Handler().UnblockAndFlushExpeditedTxns();
    EXPECT_TRUE(probes.WaitFor(Line("Deleted", waitingNumber), 0ms));
    EXPECT_FALSE(Handler().IsBlocked());
    EXPECT_TRUE(probes.Matching("DoPassed").empty());
}

TEST_F(TxnEngineTest, APauseHoldsAResponseUntilResumed) {
    auto held = std::make_shared<HeldAnswers>();
    Answer([held](CStreamMessage& request) {
        held->Add(AnswerTo(request, 37).Encode());
        return std::vector<Frame>{};
    });
    const int32_t number = QueueHeldProbe(probes);
    Handler().PauseHandler(true);
    const std::vector<Frame> answer = held->First(1);
    ASSERT_EQ(answer.size(), 1u);
    responder.Send(answer[0]);
    EXPECT_FALSE(probes.WaitFor(Line("DoPassed", number), 300ms));
    Handler().PauseHandler(false);
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", number)));
}

TEST_F(TxnEngineTest, AnExpeditedTransactionRunsOnAnIdlePausedHandler) {
    Answer(AnswerAll);
    Handler().PauseHandler(true);
    auto* normal = new ProbeTxn(probes);
    const int32_t waiting = normal->GetTxnNumber();
    Handler().QueueTxn(normal);
    auto* expedited = new ProbeTxn(probes);
    const int32_t fast = expedited->GetTxnNumber();
    Handler().QueueExpeditedTxn(expedited);
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", fast)));
    EXPECT_FALSE(probes.WaitFor(Line("DoPassed", waiting), 200ms));
    // The handler looks for work again once the expedited one ends: the
    // normal one must not go out while paused.
    EXPECT_EQ(responder.StreamMessagesSeen(), 1);
    Handler().PauseHandler(false);
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", waiting)));
}

// A normal transaction held by the pause before its response must not hold
// back a reconnect step queued behind it: the failover takes it away, the
// expedited work runs, and the normal one runs again after the resume.
TEST_F(TxnEngineTest, ExpeditedWorkDoesNotWaitBehindAResponseHeldByThePause) {
    auto holdFirst = std::make_shared<std::atomic<bool>>(true);
    auto held = std::make_shared<HeldAnswers>();
    Answer([holdFirst, held](CStreamMessage& request) {
        if (holdFirst->exchange(false)) {
            held->Add(AnswerTo(request, 37).Encode());
            return std::vector<Frame>{};
        }
        return std::vector<Frame>{AnswerTo(request, 37).Encode()};
    });
    const int32_t waiting = QueueHeldProbe(probes);
    Handler().PauseHandler(true);
    const std::vector<Frame> answer = held->First(1);
    ASSERT_EQ(answer.size(), 1u);
    responder.Send(answer[0]);
    ASSERT_FALSE(probes.WaitFor(Line("DoPassed", waiting), 300ms));
    auto* expedited = new ProbeTxn(probes);
    const int32_t fast = expedited->GetTxnNumber();
    Handler().QueueExpeditedTxn(expedited);
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", fast)));
    EXPECT_FALSE(probes.WaitFor(Line("DoPassed", waiting), 200ms));
    Handler().PauseHandler(false);
    EXPECT_TRUE(probes.WaitFor(Line("DoPassed", waiting)));
}

TEST_F(TxnEngineTest, CancelWhileAwaitingFollowsTheServersAnswer) {
    enum class Reply { Success, Failure, Late, Silence };
    struct Case {
        const char* name;
        Reply reply;
        bool cancelled;
        const char* report;
    };
    const Case cases[] = {
        {"cancel answered with success", Reply::Success, true, "DoCancel"},
        {"cancel answered with failure", Reply::Failure, false, "DoFailed"},
        {"cancel answered once it reached the server", Reply::Late, true, "DoCancel"},
        {"cancel unanswered", Reply::Silence, false, nullptr},
    };
    for (const Case& test : cases) {
        probes.Clear();
        auto held = std::make_shared<HeldAnswers>();
        Answer([&test, held](CStreamMessage& request) {
            if (request.GetInt32Property("MsgType") != 19)
                return std::vector<Frame>{};
            switch (test.reply) {
            case Reply::Success:
                return std::vector<Frame>{AnswerTo(request, 20).Encode()};
            case Reply::Failure:
                return std::vector<Frame>{FailureTo(request, 20, 0x8804010F).Encode()};
            case Reply::Late:
                held->Add(AnswerTo(request, 20).Encode());
                break;
            case Reply::Silence:
                break;
            }
            return std::vector<Frame>{};
        });
        // An answered cancel must end the wait before either time-out (which
        // ends it as unanswered, or fails the transaction over), so both are
        // far off; the unanswered one waits for a short one.
        const uint32_t timeout = test.report ? 30 : 1;
        GetNetworkPrefs()->m_srvrCancelTimeout = timeout;
        GetNetworkPrefs()->m_srvrRspTimeout = timeout;
        const int32_t number = QueueHeldProbe(probes);
        std::future<bool> cancelled =
            std::async(std::launch::async, [&] { return Handler().CancelTxn(number); });
        // Sent only after the server holds the request: the cancel's answer
        // counts only when the cancel waits for it.
        if (test.reply == Reply::Late) {
            const std::vector<Frame> answer = held->First(1);
            ASSERT_EQ(answer.size(), 1u) << test.name;
            responder.Send(answer[0]);
        }
        EXPECT_EQ(cancelled.get(), test.cancelled) << test.name;
        GetNetworkPrefs()->m_srvrCancelTimeout = 1;
        GetNetworkPrefs()->m_srvrRspTimeout = 1;
        if (test.report) {
            EXPECT_EQ(probes.Matching(test.report).size(), 1u) << test.name;
        } else {
            // Unanswered, it ends as cancelled at its next time-out rather
            // than failing over for ever.
            EXPECT_TRUE(probes.WaitFor(Line("DoCancel", number))) << test.name;
        }
        ASSERT_TRUE(probes.WaitFor(Line("Deleted", number))) << test.name;
    }
}

TEST_F(TxnEngineTest, CancelAllDisconnectServesTheInvokeTheHandlerWaitsIn) {
    vsm::platform::PlainDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    std::atomic<bool> invoking{false};
    std::atomic<bool> served{false};
    auto* txn = new ProbeTxn(probes);
    const int32_t number = txn->GetTxnNumber();
    txn->onStart = [&] {
        invoking = true;
        vsm::platform::uiDispatcher()->invoke([&] { served = true; });
    };
    Handler().QueueTxn(txn);
    EXPECT_TRUE(Eventually([&] { return invoking.load(); }));
    Handler().CancelAllTxnsDisconnect();
    EXPECT_TRUE(served);
    EXPECT_TRUE(probes.WaitFor(Line("Deleted", number), 0ms));
    vsm::platform::setUiDispatcher(nullptr);
}

TEST_F(TxnEngineTest, AFaultyTransactionDoesNotStallTheNext) {
    Answer(AnswerAll);
    for (ProbeTxn::Fault fault : {ProbeTxn::Fault::InStart, ProbeTxn::Fault::AfterSend}) {
        auto* faulty = new ProbeTxn(probes, fault);
        const int32_t broken = faulty->GetTxnNumber();
        Handler().QueueTxn(faulty);
        auto* next = new ProbeTxn(probes);
        const int32_t number = next->GetTxnNumber();
        Handler().QueueTxn(next);
        EXPECT_TRUE(probes.WaitFor(Line("DoPassed", number)));
        EXPECT_TRUE(probes.WaitFor(Line("Deleted", broken), 0ms));
    }
    EXPECT_EQ(CServerTxn::GetBusyOwner(), -1);
    EXPECT_NE(testLog.Text().find("Txn terminated abruptly by unhandled exception"),
              std::string::npos);
}

TEST_F(TxnEngineTest, TheHandlerCanGoWhileATransactionWaits) {
    Answer([](CStreamMessage&) { return std::vector<Frame>{}; });
    const int32_t number = QueueHeldProbe(probes);
    Handler().QueueTxn(new ProbeTxn(probes));
    DestroyTxnHandler();
    EXPECT_TRUE(probes.WaitFor(Line("Deleted", number), 0ms));
    EXPECT_EQ(probes.Matching("Deleted").size(), 2u);
    EXPECT_EQ(CServerTxn::GetBusyOwner(), -1);
    CreateTxnHandler();
}

// Records the thread each message arrives on before the ajc listener takes it.
class ThreadNotingListener : public IListener {
public:
    explicit ThreadNotingListener(IListener& inner) : m_inner(inner) {}
    void OnMessage(CMessage* message) override {
        receiveThread = std::this_thread::get_id();
        m_inner.OnMessage(message);
    }
    std::atomic<std::thread::id> receiveThread{};

private:
    IListener& m_inner;
};

TEST_F(TxnEngineTest, AjcPushesRunInOrderOffTheReceiveThread) {
    constexpr int kPushes = 1000;
    CListener ajc(true);
    std::atomic<std::thread::id> reportThread{};
    struct ThreadNotingEvents : vsm::test::RecordingEvents {
        std::atomic<std::thread::id>* thread = nullptr;
        void OnPublicChat(int32_t user, const char* text, int32_t type) override {
            *thread = std::this_thread::get_id();
            RecordingEvents::OnPublicChat(user, text, type);
        }
    } events;
    events.thread = &reportThread;
    ajc.SetEventSink(&events);
    ThreadNotingListener noting(ajc);
    ASSERT_EQ(GetMessageManager()->AddConsumers({{"t_com_vesmar_system_ajc", &noting, ""}}), 0);
    for (int i = 0; i < kPushes; ++i)
        responder.Send(vsm::test::WireFrame("t_com_vesmar_system_ajc")
                           .Int32("MsgType", 5)
                           .Int32("SrcUserId", 1)
                           .String("ChatText", std::to_string(i))
                           .Encode());
    ASSERT_TRUE(events.log.WaitForCount(kPushes, 10000ms));
    const std::vector<std::string> lines = events.log.Lines();
    for (int i = 0; i < kPushes; ++i)
        ASSERT_EQ(lines[i], Line("OnPublicChat", 1, i, 0));
    EXPECT_NE(reportThread.load(), noting.receiveThread.load());
    GetMessageManager()->DeleteConsumers({{"t_com_vesmar_system_ajc", nullptr, ""}});
}

} // namespace
