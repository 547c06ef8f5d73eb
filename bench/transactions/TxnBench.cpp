// A request's round trip through the transaction handler to a C++ responder
// that answers at once, next to the bare round trip of a message through the
// message manager to the same responder, in the same run (median and 99th
// percentile); and how many ajc pushes per second the threaded listener
// reports.
//
// The handler's round trip includes the pause QueueTxn takes after waking an
// idle handler thread.
#include "bench/support/LatencyRecorder.h"
#include "persistence/Status.h"
#include "tests/support/LoopbackResponder.h"
#include "tests/transactions/WireFrame.h"
#include "transactions/Listener.h"
#include "transactions/QueueListener.h"
#include "transactions/ServerTxn.h"
#include "transactions/TimestampRequest.h"
#include "transactions/TxnHandler.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"
#include "transport/StreamMessage.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using vsm::test::LoopbackResponder;
using vsm::test::WireFrame;

// The queue decides the reply: Answer returns a timestamp answer for the first and an echo for the
// others, so the two round trips differ by the queue they send to.
const char* const kSystemQueue = "q_com_vesmar_system_requests";
const char* const kEchoQueue = "q_com_vesmar_session_requests";
const char* const kAjcTopic = "t_com_vesmar_system_ajc";

// Counts arrivals and lets the measuring thread wait for one.
class Arrivals {
public:
    // One notification is enough because a single thread, the measuring one, waits on the count.
    void Arrive() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_changed.notify_one();
    }
    // Takes a running total, not a number of further arrivals, as the count is never reset. An
    // arrival that comes before the wait is therefore not lost: with three counted already,
    // WaitFor(3) returns at once.
    void WaitFor(uint64_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

// The facade's face as far as requests need it: the queue names.
class QuietFacade : public IServerCommunication {
public:
    int32_t Reconnect() override { return 0; }
    bool IsLoggingOff() override { return false; }
};

// Counts the chat lines the ajc listener reports.
class CountingEvents : public IJMSEvents {
public:
    explicit CountingEvents(Arrivals& arrivals) : m_arrivals(arrivals) {}
    // BM_AjcPushes waits on this count alone, so each line it sends has to end up here for its
    // pass to finish.
    void OnPublicChat(int32_t, const char*, int32_t) override { m_arrivals.Arrive(); }

    void OnSessionJoined(std::unique_ptr<CVsmSessionInfo>, const CId&, bool, const char*) override {
    }
    void OnSneak(int32_t) override {}
    void OnRejoinedNoSession() override {}
    int32_t OnUserEntered(int32_t, const char*) override { return 0; }
    void OnUserLeft(int32_t) override {}
    void SetUrl(const char*, const char*) override {}
    void OnLoggedOn(int32_t, const std::string&, const std::string&) override {}
    void OnPrivateChat(int32_t, int32_t, const char*, int32_t) override {}
    int32_t OnRemoteLogoff(const char*) override { return 0; }
    void OnUrlReceived(const char*) override {}
    void OnSessionObjects(const CId&) override {}
    void SetKovaFlag(bool) override {}
    void OnMessagesWaiting(int32_t) override {}
    void OnJoinSessionRequest(int32_t) override {}
    void OnPermissionsChanged(int32_t, int32_t, int32_t) override {}
    void SetSessionVersion(int32_t) override {}
    void OnSetOwnership(CPersistentMemoryBuffer*, int32_t) override {}
    void OnRequestOwnership(CPersistentMemoryBuffer*, int32_t) override {}
    void OnInitializeOwnership(CPersistentMemoryBuffer*) override {}
    void OnDeliveryPrice(int32_t, const char*) override {}

private:
    Arrivals& m_arrivals;
};

// One timestamp request; its pass is the arrival.
class TimedTxn : public CServerTxn {
public:
    explicit TimedTxn(Arrivals& arrivals) : m_arrivals(arrivals) {}

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override {
        return OnlyPart(std::make_unique<CTimestampRequest>("bench"));
    }
    // A failure arrives too, so that the measuring thread is not left waiting for a pass that will
    // not come.
    void DoFailed(CResponse*) override { m_arrivals.Arrive(); }
    void DoPassed() override { m_arrivals.Arrive(); }
    void DoCancel() override {}

private:
    Arrivals& m_arrivals;
};

// Answers requests with a final timestamp answer and echoes everything else.
std::vector<LoopbackResponder::Frame> Answer(CStreamMessage& request) {
    if (request.GetDestination() != kSystemQueue) {
        WireFrame echo(request.GetDestination());
        // The echo carries the queue and the message type; the other properties of the request are
        // not copied.
        echo.Int32("MsgType", request.GetInt32Property("MsgType"));
        return {echo.Encode()};
    }
    // The request's own TxnNumber goes back so that the answer names the transaction it belongs
    // to, and message 1 of 1 makes it the final one.
    return {WireFrame(request.GetDestination())
                .Int32("MsgType", 37)
                .Bool("Success", true)
                .Int32("TxnNumber", request.GetInt32Property("TxnNumber"))
                .Int32("MsgNum", 1)
                .Int32("TotalMsgs", 1)
                .String("Timestamp", "1")
                .Encode()};
}

// The manager, handler and responder of one benchmark.
class Rig {
public:
    // The responder is already constructed here, so its port is known to Connect. The facade and
    // the mode are set before the manager and the handler are created.
    Rig() : m_responder(Answer) {
        SetServerCommunication(&m_facade);
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        CreateMessageManager();
        CreateTxnHandler();
    }
    // Takes down in the reverse order of the constructor: the handler before the manager, and the
    // facade pointer last, while m_facade still exists.
    ~Rig() {
        DestroyTxnHandler();
        DestroyMessageManager();
        SetServerCommunication(nullptr);
    }
    // Consumers are added only once the connection stands; a failure of either step gives false,
    // and the benchmark is then skipped.
    bool Connect(std::vector<ConsumerEntry> consumers) {
        return GetMessageManager()->Connect("127.0.0.1", m_responder.Port()) == 0 &&
               GetMessageManager()->AddConsumers(consumers) == 0;
    }
    LoopbackResponder& Responder() { return m_responder; }

private:
    QuietFacade m_facade;
    LoopbackResponder m_responder;
};

void BM_RequestThroughTheHandler(benchmark::State& state) {
    Rig rig;
    CQueueListener queue;
    if (!rig.Connect({{kSystemQueue, &queue, ""}})) {
        state.SkipWithError("no link to the responder");
        // SkipWithError only marks the run as failed, so the function has to leave by itself
        // before it waits for an answer.
        return;
    }
    Arrivals passed;
    LatencyRecorder latency;
    uint64_t sent = 0;
    for (auto _ : state) {
        // The clock starts before the transaction is made, so its construction and its time in the
        // queue are part of the latency.
        const auto start = Clock::now();
        GetTxnHandler()->QueueTxn(new TimedTxn(passed));
        // The next request is queued only after this one has arrived, so one at a time is under
        // way and the figure is a latency, not a throughput.
        passed.WaitFor(++sent);
        latency.add(Clock::now() - start);
    }
    latency.report(state);
}
// The work is done on other threads while this one sleeps, so its CPU time would leave out most of
// the round trip.
BENCHMARK(BM_RequestThroughTheHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same request bytes sent through the manager alone and echoed back.
class EchoWaiter : public IListener {
public:
    explicit EchoWaiter(Arrivals& arrivals) : m_arrivals(arrivals) {}
    // The content is not looked at: whatever message reaches this listener counts as the echo.
    void OnMessage(CMessage*) override { m_arrivals.Arrive(); }

private:
    Arrivals& m_arrivals;
};

void BM_BareRoundTripThroughTheManager(benchmark::State& state) {
    Rig rig;
    Arrivals echoed;
    EchoWaiter waiter(echoed);
    if (!rig.Connect({{kEchoQueue, &waiter, ""}})) {
        state.SkipWithError("no link to the responder");
        return;
    }
    // Built once outside the loop, so the figure holds sending and echoing but not the making of a
    // request, which the handler's benchmark does in each pass.
    CTimestampRequest request("bench");
    request.SetPart(1, 1);
    std::unique_ptr<CStreamMessage> message = request.BuildMessage();
    // Moves the request to the queue that Answer echoes; on the system queue it would get a
    // timestamp answer instead.
    message->SetDestination(kEchoQueue);
    LatencyRecorder latency;
    uint64_t sent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        GetMessageManager()->Send(message.get());
        echoed.WaitFor(++sent);
        latency.add(Clock::now() - start);
    }
    latency.report(state);
}
BENCHMARK(BM_BareRoundTripThroughTheManager)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AjcPushes(benchmark::State& state) {
    constexpr int kBatch = 1000;
    Rig rig;
    Arrivals reported;
    CountingEvents events(reported);
    CListener ajc(true);
    // The sink is in place before Connect adds the listener, so no push can be reported without
    // being counted; one missing line would keep WaitFor from returning.
    ajc.SetEventSink(&events);
    if (!rig.Connect({{kAjcTopic, &ajc, ""}})) {
        state.SkipWithError("no link to the responder");
        return;
    }
    // The frames are encoded once and laid end to end, so a pass times one send of 1000 pushes and
    // their reporting, not their encoding.
    LoopbackResponder::Frame batch;
    for (int i = 0; i < kBatch; ++i) {
        const auto frame = WireFrame(kAjcTopic)
                               .Int32("MsgType", 5)
                               .Int32("SrcUserId", 1)
                               .String("ChatText", "a line of chat")
                               .Encode();
        batch.insert(batch.end(), frame.begin(), frame.end());
    }
    uint64_t total = 0;
    for (auto _ : state) {
        rig.Responder().Send(batch);
        total += kBatch;
        // Waits for the total of all passes so far, 3000 after the third, so a batch is fully
        // reported before the next is sent.
        reported.WaitFor(total);
    }
    // Each chat line is an item, and with UseRealTime the rate is per second of wall time: passes
    // of 2 ms would give 1000 / 0.002 = 500000 lines per second.
    state.SetItemsProcessed(int64_t(total));
    // Takes the topic's consumer away while the listener still exists: ajc, declared after rig, is
    // destroyed before the manager.
    GetMessageManager()->DeleteConsumers({{kAjcTopic, nullptr, ""}});
}
BENCHMARK(BM_AjcPushes)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
