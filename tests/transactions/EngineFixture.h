#pragma once

// The transaction engine on a real message manager, connected over loopback to
// a C++ responder whose answers each test decides; the system requests queue
// feeds a queue listener whose sink records.
#include "persistence/Status.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoopbackResponder.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/transactions/RecordingServer.h"
#include "tests/transactions/WireFrame.h"
#include "transactions/QueueListener.h"
#include "transactions/Response.h"
#include "transactions/ServerTxn.h"
#include "transactions/TimestampRequest.h"
#include "transactions/TxnHandler.h"
#include "transport/MessageManager.h"
#include "transport/NetworkPrefs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vsm::test {

inline const char* const kSystemQueue = "q_com_vesmar_system_requests";

// The start of an answer to a request: its queue and its transaction number.
inline WireFrame AnswerTo(const CStreamMessage& request, int32_t type, bool success = true,
                          int32_t part = 1, int32_t parts = 1) {
    WireFrame frame(request.GetDestination());
    frame.Int32("MsgType", type)
        .Bool("Success", success)
        .Int32("TxnNumber", request.GetInt32Property("TxnNumber"))
        .Int32("MsgNum", part)
        .Int32("TotalMsgs", parts);
    return frame;
}

inline WireFrame FailureTo(const CStreamMessage& request, int32_t type, int32_t code,
                           const std::string& reason = "refused") {
    return std::move(
        AnswerTo(request, type, false).Int32("ErrorCode", code).String("Reason", reason));
}

// A one-request transaction that records what it is told, by number.
class ProbeTxn : public CServerTxn {
public:
    enum class Fault { None, InStart, AfterSend };

    explicit ProbeTxn(CallLog& log, Fault fault = Fault::None) : m_log(log), m_fault(fault) {}
    ~ProbeTxn() override { m_log.Add(Line("Deleted", GetTxnNumber())); }

    void SendRequest() override {
        if (beforeSend)
            beforeSend();
        CServerTxn::SendRequest();
        if (m_fault == Fault::AfterSend)
            throw std::runtime_error("probe fault");
    }
    std::function<void()> onStart;
    std::function<void()> beforeSend;
    std::function<void()> onCancel;

protected:
    void DoStart() override {
        if (onStart)
            onStart();
        if (m_fault == Fault::InStart)
            throw std::runtime_error("probe fault");
    }
    std::unique_ptr<CRequest> DoCreateNextRequest() override {
        return OnlyPart(std::make_unique<CTimestampRequest>("probe"));
    }
    void DoFailed(CResponse* response) override {
        m_log.Add(Line("DoFailed", GetTxnNumber(), response ? response->GetErrorCode() : -1));
    }
    void DoPassed() override { m_log.Add(Line("DoPassed", GetTxnNumber())); }
    void DoCancel() override {
        m_log.Add(Line("DoCancel", GetTxnNumber()));
        if (onCancel)
            onCancel();
    }

private:
    CallLog& m_log;
    Fault m_fault;
};

class EngineFixture : public ::testing::Test {
protected:
    // Made before any thread of the test starts, so that no thread's first
    // log line makes a log of its own meanwhile.
    ScopedTestLog testLog;

private:
    std::mutex m_mutex;
    std::function<std::vector<LoopbackResponder::Frame>(CStreamMessage&)> m_answerer;
    std::shared_ptr<CNetworkPrefs> m_prefs;

protected:
    using Frame = LoopbackResponder::Frame;
    using Answerer = std::function<std::vector<Frame>(CStreamMessage&)>;

    void SetUp() override {
        m_prefs = GetNetworkPrefs();
        m_prefs->m_srvrRspTimeout = 1;
        m_prefs->m_srvrCancelTimeout = 1;
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        CreateMessageManager();
        ASSERT_EQ(GetMessageManager()->Connect("127.0.0.1", responder.Port()), 0);
        queue.SetEventSink(&server);
        ASSERT_EQ(GetMessageManager()->AddConsumers({{kSystemQueue, &queue, ""}}), 0);
        CreateTxnHandler();
    }
    void TearDown() override {
        DestroyTxnHandler();
        DestroyMessageManager();
    }

    void Answer(Answerer answerer) {
        std::lock_guard lock(m_mutex);
        m_answerer = std::move(answerer);
    }
    // Answers every request with a final timestamp answer.
    static std::vector<Frame> AnswerAll(CStreamMessage& request) {
        return {AnswerTo(request, 37).String("Timestamp", "1").Encode()};
    }
    // Waits until the responder has seen count requests.
    bool WaitForRequests(int64_t count) {
        return Eventually([&] { return responder.StreamMessagesSeen() >= count; });
    }
    CTxnHandler& Handler() { return *GetTxnHandler(); }
    // True once a transaction waits in the queue and none runs.
    bool WaitQueuedOnly() {
        return Eventually([this] { return Handler().IsBusy() && !Handler().GetCurrentTxn(); });
    }

    RecordingServer server;
    CallLog& log = server.log;
    CQueueListener queue;
    LoopbackResponder responder{[this](CStreamMessage& request) {
        std::lock_guard lock(m_mutex);
        return m_answerer ? m_answerer(request) : std::vector<Frame>{};
    }};
};

} // namespace vsm::test
