// The command channel between two real processes: this test program and a second
// copy of it, one in library mode and one in control mode (or both in control
// mode), exchange message blocks through their messengers.
#include "channel/IMessenger.h"
#include "channel/MsgHandler.h"
#include "channel/VsmMsgCodes.h"
#include "persistence/Status.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/channel/MessengerHelpers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace wnd = vsm::platform;
using vsm::test::ChildProcess;

namespace {

constexpr int32_t kRefused = 0x12345;
constexpr int32_t kUnknownCode = 999;

struct CPayloadBlock : CVsmPayloadMsg {
    CPayloadBlock(int32_t code) : CVsmPayloadMsg(code, sizeof(CPayloadBlock)) {}
};

std::vector<char> Pattern(size_t size) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 13));
    return bytes;
}

// The peer process's receivers.
class CPeerServer : public CMsgHandler {
public:
    CPeerServer() : CMsgHandler(HANDLER_SERVER_COMMUNICATION) {
        RegisterToRcv(MSG_CANCEL_ALL_TRANSACTIONS, MsgCallback(this, &CPeerServer::OnQuiet));
        RegisterToRcv(MSG_CANCEL_POST, MsgCallback(this, &CPeerServer::OnRefusing));
        RegisterToRcv(MSG_DISABLE_POST_RECEIVE, MsgCallback(this, &CPeerServer::OnDie));
        RegisterToRcv(MSG_RELOAD_PROJECT, MsgCallback(this, &CPeerServer::OnCallBack));
        RegisterToRcv(MSG_ENABLE_POST_RECEIVE, MsgCallback(this, &CPeerServer::OnUnregister));
    }
    void OnQuiet(CVsmMsg* block) { CVsmMsg::Free(block); }
    int32_t OnRefusing(CVsmMsg* block) {
        CVsmMsg::Free(block);
        return kRefused;
    }
    void OnDie(CVsmMsg*) { ::_exit(3); }
    // Sends back to the waiting peer and answers with its result plus one.
    int32_t OnCallBack(CVsmMsg* block) {
        CVsmMsg::Free(block);
        return IMessenger::GetMessenger()->SendMsg(MSG_LOGGED_ON, HANDLER_SERVICES, true, false) +
               1;
    }
    void OnUnregister(CVsmMsg* block) {
        CVsmMsg::Free(block);
        IMessenger* messenger = IMessenger::GetMessenger();
#ifdef VSM_CONTROL_BUILD
        messenger->UnregisterLocalWnd();
#else
        wnd::sendMessage(messenger->GetRemoteWnd(), WM_VSM_REGISTER_WND, 0, 0);
#endif
    }
};

class CPeerRendering : public CMsgHandler {
public:
    CPeerRendering() : CMsgHandler(HANDLER_RENDERING) {
        RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(this, &CPeerRendering::OnEcho));
    }
    // Sends the payload back in a block of its own.
    void OnEcho(CVsmMsg* block) {
        CPayloadBlock echo(MSG_MEDIA_COMPRESSED);
        echo.InitWithPayload(MSG_MEDIA_COMPRESSED, sizeof echo, block->GetPayload(),
                             block->GetPayloadSize());
        CVsmMsg::Free(block);
        IMessenger::GetMessenger()->SendMsg(&echo, HANDLER_SERVICES, false, false);
        echo.FreePayload();
    }
};

class CPeerDelivery : public CMsgHandler {
public:
    CPeerDelivery() : CMsgHandler(HANDLER_DELIVERY) {
        RegisterToRcv(MSG_DELIVERY_SHUTDOWN, MsgCallback(this, &CPeerDelivery::OnShutdown));
    }
    void OnShutdown(CVsmMsg* block) {
        CVsmMsg::Free(block);
        wnd::postQuitMessage(0);
    }
};

// The test's own receivers for what the peer sends back.
class CServicesRecorder : public CMsgHandler {
public:
    CServicesRecorder() : CMsgHandler(HANDLER_SERVICES) {
        RegisterToRcv(MSG_LOGGED_ON, MsgCallback(this, &CServicesRecorder::OnLoggedOn));
        RegisterToRcv(MSG_MEDIA_COMPRESSED, MsgCallback(this, &CServicesRecorder::OnEcho));
    }
    int32_t OnLoggedOn(CVsmMsg* block) {
        CVsmMsg::Free(block);
        ++loggedOn;
        return 41;
    }
    void OnEcho(CVsmMsg* block) {
        const auto* payload = static_cast<const char*>(block->GetPayload());
        echoes.emplace_back(payload, payload + block->GetPayloadSize());
        CVsmMsg::Free(block);
    }
    int loggedOn = 0;
    std::vector<std::vector<char>> echoes;
};

// Pumps this thread's messages until the condition holds or 20 s pass.
template <typename Condition> bool PumpUntil(Condition condition) {
    return vsm::test::Eventually(condition, 20000, [] { wnd::waitPumpingMessages({}, 5); });
}

class MessengerProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        m_recorder.reset();
        IMessenger::Delete();
    }

    // This process's messenger, in library mode or not, and a peer process in
    // the other (or, with peerMode "control", in control mode too).
    void Start(bool libraryHere, const std::string& peerMode) {
        m_messenger = IMessenger::CreateMessenger();
        ASSERT_NE(m_messenger, nullptr);
        if (libraryHere)
            m_messenger->SetIs3PA();
        m_recorder = std::make_unique<CServicesRecorder>();
        m_child = std::make_unique<ChildProcess>(ChildProcess::start(
            "messengerPeer", {peerMode, std::to_string(m_messenger->GetLocalWnd())}));
        ASSERT_TRUE(PumpUntil([&] { return m_messenger->GetRemoteWnd() != 0; }))
            << "the peer registered its window";
    }

    int Stop() {
        m_messenger->SendMsg(MSG_DELIVERY_SHUTDOWN, HANDLER_DELIVERY, false, false);
        return m_child->wait();
    }

    IMessenger* m_messenger = nullptr;
    std::unique_ptr<CServicesRecorder> m_recorder;
    std::unique_ptr<ChildProcess> m_child;
};

} // namespace

VSM_TEST_CHILD(messengerPeer) {
    IMessenger* messenger = IMessenger::CreateMessenger();
    if (!messenger)
        return 10;
    if (args.at(0) == "library")
        messenger->SetIs3PA();
    CPeerServer server;
    CPeerRendering rendering;
    CPeerDelivery delivery;
    return vsm::test::ServePeer(*messenger, static_cast<VsmWindowHandle>(std::stoul(args.at(1))));
}

TEST_F(MessengerProcessTest, AControlPeerAnswersEverySendMode) {
    Start(true, "control");
    struct Case {
        const char* what;
        int32_t code;
        int32_t handler;
        bool wait;
        bool post;
        int32_t result;
    };
    const Case cases[] = {
        {"waiting, callback returns", MSG_CANCEL_ALL_TRANSACTIONS, 1, true, false, 0},
        {"waiting, callback refuses", MSG_CANCEL_POST, 1, true, false, kRefused},
        {"not waiting, callback refuses", MSG_CANCEL_POST, 1, false, false, 0},
        {"waiting, unknown code", kUnknownCode, 1, true, false, VSM_E_NO_MSG_RECEIVER},
        {"waiting, unknown handler", MSG_CANCEL_POST, 7, true, false, VSM_E_NO_MSG_RECEIVER},
        {"posted to itself", MSG_CANCEL_POST, 1, true, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_messenger->SendMsg(c.code, c.handler, c.wait, c.post), c.result) << c.what;
    EXPECT_EQ(Stop(), 0);
}

TEST_F(MessengerProcessTest, ALibraryPeerAnswersZeroBeforeItsCallbackRuns) {
    Start(false, "library");
    EXPECT_EQ(m_messenger->SendMsg(MSG_CANCEL_POST, HANDLER_SERVER_COMMUNICATION, true, false), 0);
    EXPECT_EQ(m_messenger->SendMsg(kUnknownCode, HANDLER_SERVER_COMMUNICATION, true, false), 0);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(MessengerProcessTest, PayloadsArriveIntactBothWays) {
    for (const bool libraryHere : {true, false}) {
        SCOPED_TRACE(libraryHere ? "library here" : "library in the peer");
        Start(libraryHere, libraryHere ? "control" : "library");
        for (const size_t size : {size_t(0), size_t(5), size_t(50) << 20}) {
            const std::vector<char> sent = Pattern(size);
            CPayloadBlock block(MSG_COMPRESS_MEDIA);
            ASSERT_TRUE(block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, sent.data(),
                                              static_cast<int32_t>(size)));
            EXPECT_EQ(m_messenger->SendMsg(&block, HANDLER_RENDERING, true, false), 0);
            block.FreePayload();
            ASSERT_TRUE(PumpUntil([&] { return !m_recorder->echoes.empty(); })) << size;
            EXPECT_TRUE(m_recorder->echoes.front() == sent) << size;
            m_recorder->echoes.clear();
        }
        EXPECT_EQ(Stop(), 0);
        TearDown();
    }
}

TEST_F(MessengerProcessTest, MalformedBlocksAreRefused) {
    Start(true, "control");
    const wnd::WindowHandle peer = m_messenger->GetRemoteWnd();
    // Each block names a callback answering kRefused: 0 shows the block never reached it.
    auto words = [](std::initializer_list<int32_t> values, size_t extra) {
        std::vector<char> bytes(values.size() * 4 + extra, 0);
        std::memcpy(bytes.data(), std::data(values), values.size() * 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<char> bytes;
        int32_t result;
    };
    const Case cases[] = {
        {"short of a header", words({MSG_CANCEL_POST, 16, 1}, 0), 0},
        {"size beyond the bytes", words({MSG_CANCEL_POST, 40, 1, 0}, 4), 0},
        {"payload block under 24 bytes", words({MSG_CANCEL_POST, 20, 1, 1, 0}, 0), 0},
        {"negative payload size", words({MSG_CANCEL_POST, 24, 1, 1, -8, 0}, 0), 0},
        {"payload beyond the bytes", words({MSG_CANCEL_POST, 24, 1, 1, 100, 0}, 99), 0},
        {"well formed", words({MSG_CANCEL_POST, 24, 1, 1, 3, 0}, 3), kRefused},
    };
    for (const Case& c : cases) {
        wnd::CopyData copy{0, static_cast<uint32_t>(c.bytes.size()), c.bytes.data()};
        EXPECT_EQ(wnd::sendMessage(peer, wnd::WM_COPYDATA, m_messenger->GetLocalWnd(),
                                   reinterpret_cast<wnd::LParam>(&copy)),
                  c.result)
            << c.what;
    }
    EXPECT_EQ(Stop(), 0);
}

TEST_F(MessengerProcessTest, SendsBothWaysAtOnceDoNotDeadlock) {
    Start(false, "control");
    // The peer's callback sends to this process while this thread still waits for
    // it; this thread's callback answers 41 inside its own send, the peer adds 1.
    for (int round = 0; round < 50; ++round)
        ASSERT_EQ(
            m_messenger->SendMsg(MSG_RELOAD_PROJECT, HANDLER_SERVER_COMMUNICATION, true, false),
            42);
    EXPECT_EQ(m_recorder->loggedOn, 50);
    EXPECT_EQ(Stop(), 0);
}

TEST_F(MessengerProcessTest, APeerThatDiesMidSendAnswersZero) {
    Start(true, "control");
    // A send waits for its answer without a time limit: only the peer's end
    // can make it return, and a send that missed the end hangs the case.
    EXPECT_EQ(
        m_messenger->SendMsg(MSG_DISABLE_POST_RECEIVE, HANDLER_SERVER_COMMUNICATION, true, false),
        0);
    EXPECT_EQ(m_child->wait(), 3);
    EXPECT_EQ(m_messenger->SendMsg(MSG_CANCEL_POST, HANDLER_SERVER_COMMUNICATION, true, false), 0);
}

TEST_F(MessengerProcessTest, ASendToThePeerTellsALiveAnswerFromADeadPeer) {
    Start(true, "control");
    CVsmMsg quiet(MSG_CANCEL_ALL_TRANSACTIONS);
    EXPECT_EQ(m_messenger->SendMsgToPeer(&quiet, HANDLER_SERVER_COMMUNICATION, true), 0);
    CVsmMsg dying(MSG_DISABLE_POST_RECEIVE);
    EXPECT_EQ(m_messenger->SendMsgToPeer(&dying, HANDLER_SERVER_COMMUNICATION, true), std::nullopt);
    EXPECT_EQ(m_child->wait(), 3);
    EXPECT_EQ(m_messenger->SendMsgToPeer(&quiet, HANDLER_SERVER_COMMUNICATION, false),
              std::nullopt);
}

#ifdef VSM_CONTROL_BUILD
TEST_F(MessengerProcessTest, TheLibraryUnregisteringClosesOnlyACollaboration) {
    struct Case {
        AppMode mode;
        int closes;
    };
    for (const Case c : {Case{APP_MODE_COLLABORATION, 1}, Case{APP_MODE_SEND_DELIVERY, 0},
                         Case{APP_MODE_RECEIVE_DELIVERY, 0}}) {
        SCOPED_TRACE(std::to_string(c.mode));
        const vsm::test::CountingMainFrame frame;
        CStatus::GetStatus()->SetMode(c.mode);
        Start(false, "library");
        const auto peer = m_messenger->GetRemoteWnd();
        EXPECT_TRUE(wnd::isWindow(peer));
        m_messenger->SendMsg(MSG_ENABLE_POST_RECEIVE, HANDLER_SERVER_COMMUNICATION, false, false);
        ASSERT_TRUE(PumpUntil([&] { return m_messenger->GetRemoteWnd() == 0; }));
        wnd::dispatchPendingMessages();
        EXPECT_EQ(frame.closes(), c.closes);
        // The peer is forgotten; tell it to end through its window directly.
        m_messenger->SetRemoteWnd(peer);
        EXPECT_EQ(Stop(), 0);
        TearDown();
    }
    CStatus::Delete();
}
#endif
