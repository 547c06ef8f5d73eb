// The messenger within one process: the stub, registrations, posted blocks,
// receivers that go away, and the peer registration with its closing rule.
#include "channel/IMessenger.h"
#include "channel/MsgHandler.h"
#include "channel/VsmMsgCodes.h"
#include "persistence/Status.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/channel/MessengerHelpers.h"
#include "tests/support/RecordingPeerWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace wnd = vsm::platform;

namespace {

// A receiver that keeps what reaches it, and frees each block as an owner must.
class CRecorder : public CMsgHandler {
public:
    explicit CRecorder(int32_t handlerId) : CMsgHandler(handlerId) {}

    void OnMsg(CVsmMsg* block) {
        codes.push_back(block->code);
        const auto* payload = static_cast<const char*>(block->GetPayload());
        payloads.emplace_back(payload ? std::string(payload, block->GetPayloadSize()) : "");
        CVsmMsg::Free(block);
    }
    int32_t OnRefusingMsg(CVsmMsg* block) {
        CVsmMsg::Free(block);
        return 0x0ABCDEF1;
    }
    void OnMsgWithoutMemory(CVsmMsg* block) {
        CVsmMsg::Free(block);
        throw std::bad_alloc();
    }

    std::vector<int32_t> codes;
    std::vector<std::string> payloads;
};

struct CPayloadBlock : CVsmPayloadMsg {
    int32_t extra = 0;
    CPayloadBlock() : CVsmPayloadMsg(MSG_COMPRESS_MEDIA, sizeof(CPayloadBlock)) {}
};

class MessengerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_messenger = IMessenger::CreateMessenger();
        ASSERT_NE(m_messenger, nullptr);
    }
    void TearDown() override { IMessenger::Delete(); }

    IMessenger* m_messenger = nullptr;
};

} // namespace

TEST(MessengerStub, RefusesEverythingBeforeTheMessengerExists) {
    IMessenger* stub = IMessenger::GetMessenger();
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(stub->SendMsg(MSG_ENABLE_POST_RECEIVE, 1, true, false), VSM_E_NO_MESSENGER);
    CVsmMsg block(MSG_ENABLE_POST_RECEIVE);
    EXPECT_EQ(stub->SendMsg(&block, 1, true, true), VSM_E_NO_MESSENGER);
    EXPECT_EQ(stub->SendMsgToPeer(&block, 1, true), std::nullopt);
    EXPECT_EQ(stub->GetLocalWnd(), 0u);
    CRecorder recorder(HANDLER_RENDERING);
    EXPECT_EQ(recorder.RegisterToRcv(200, MsgCallback(&recorder, &CRecorder::OnMsg)),
              VSM_E_NO_MESSENGER);
    CRecorder nobody(0);
    EXPECT_EQ(nobody.RegisterToRcv(200, MsgCallback(&nobody, &CRecorder::OnMsg)),
              VSM_E_NO_MSG_RECEIVER);
}

TEST_F(MessengerTest, IsOneMessengerUntilDeleted) {
    EXPECT_EQ(IMessenger::CreateMessenger(), m_messenger);
    EXPECT_EQ(IMessenger::GetMessenger(), m_messenger);
    EXPECT_TRUE(wnd::isWindow(m_messenger->GetLocalWnd()));
    const auto window = m_messenger->GetLocalWnd();
    IMessenger::Delete();
    EXPECT_FALSE(wnd::isWindow(window));
    EXPECT_EQ(IMessenger::GetMessenger()->SendMsg(107, 1, false, false), VSM_E_NO_MESSENGER);
    m_messenger = IMessenger::CreateMessenger();
}

TEST_F(MessengerTest, APostedBlockIsHandledLaterWithItsOwnPayloadCopy) {
    CRecorder recorder(HANDLER_RENDERING);
    ASSERT_EQ(recorder.RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(&recorder, &CRecorder::OnMsg)),
              0);
    CPayloadBlock block;
    ASSERT_TRUE(block.InitWithPayload(MSG_COMPRESS_MEDIA, 28, "hello", 5));
    EXPECT_EQ(m_messenger->SendMsg(&block, HANDLER_RENDERING, true, true), 0);
    EXPECT_EQ(block.handlerId, HANDLER_RENDERING);
    EXPECT_TRUE(recorder.codes.empty()) << "handled only from the loop";
    block.FreePayload();
    wnd::dispatchPendingMessages();
    EXPECT_EQ(recorder.codes, std::vector<int32_t>{MSG_COMPRESS_MEDIA});
    EXPECT_EQ(recorder.payloads, std::vector<std::string>{"hello"});
}

TEST_F(MessengerTest, ABlockTravelsAsItsFixedBytesThenItsPayload) {
    struct Case {
        const char* payload;
        int32_t length;
        size_t wireSize;
    };
    std::string received;
    const auto peer = wnd::createWindow(
        "", [&](wnd::WindowHandle, uint32_t m, wnd::WParam, wnd::LParam l) -> wnd::MessageResult {
            if (m == wnd::WM_COPYDATA) {
                const auto* copy = reinterpret_cast<const wnd::CopyData*>(l);
                received.assign(static_cast<const char*>(copy->data), copy->size);
            }
            return 0;
        });
    m_messenger->SetRemoteWnd(peer);
    for (const Case& c : {Case{"hello", 5, 33}, Case{nullptr, 0, 28}, Case{"", 0, 28}}) {
        CPayloadBlock block;
        ASSERT_EQ(sizeof block, 28u);
        ASSERT_TRUE(block.InitWithPayload(MSG_COMPRESS_MEDIA, 28, c.payload, c.length));
        received.clear();
        EXPECT_EQ(m_messenger->SendMsg(&block, HANDLER_RENDERING, false, false), 0);
        block.FreePayload();
        ASSERT_EQ(received.size(), c.wireSize) << c.length;
        int32_t fields[6];
        std::memcpy(fields, received.data(), sizeof fields);
        EXPECT_EQ(fields[1], 28) << "size";
        EXPECT_EQ(fields[3], 1) << "hasPayload";
        EXPECT_EQ(fields[4], c.length) << "payloadSize";
        EXPECT_EQ(fields[5], 0) << "the payload address means nothing on the wire";
        EXPECT_EQ(received.substr(28), std::string(c.payload ? c.payload : "", c.length));
    }
    wnd::destroyWindow(peer);
}

TEST_F(MessengerTest, APostedBlockMessageNamingForeignMemoryIsIgnored) {
    CRecorder recorder(HANDLER_SERVER_COMMUNICATION);
    recorder.RegisterToRcv(MSG_RELOAD_PROJECT, MsgCallback(&recorder, &CRecorder::OnMsg));
    CVsmMsg forged(MSG_RELOAD_PROJECT);
    forged.handlerId = HANDLER_SERVER_COMMUNICATION;
    EXPECT_EQ(wnd::sendMessage(m_messenger->GetLocalWnd(), WM_VSM_POSTED_MSG,
                               reinterpret_cast<wnd::WParam>(&forged), sizeof forged),
              0);
    EXPECT_TRUE(recorder.codes.empty()) << "only copies the messenger posted are read";
}

TEST_F(MessengerTest, APostedBlockIsReadWithinTheLengthItWasPostedWith) {
    CRecorder recorder(HANDLER_RENDERING);
    recorder.RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(&recorder, &CRecorder::OnMsg));
    CPayloadBlock block;
    block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, "hello", 5);
    m_messenger->SendMsg(&block, HANDLER_RENDERING, false, true);
    block.FreePayload();
    wnd::Message posted;
    ASSERT_TRUE(wnd::peekMessage(posted));
    ASSERT_EQ(posted.message, static_cast<uint32_t>(WM_VSM_POSTED_MSG));
    // A message that claims more bytes than were posted, with a payload size to
    // match, must not make the messenger read past the posted copy.
    constexpr int32_t claimed = 4000;
    std::memcpy(reinterpret_cast<char*>(posted.wParam) + 16, &claimed, sizeof claimed);
    posted.lParam = static_cast<wnd::LParam>(sizeof block + claimed);
    wnd::dispatchMessage(posted);
    EXPECT_TRUE(recorder.codes.empty());
}

TEST_F(MessengerTest, ALaterRegistrationReplacesTheEarlierOne) {
    CRecorder first(HANDLER_RENDERING), second(HANDLER_RENDERING);
    first.RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(&first, &CRecorder::OnMsg));
    second.RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(&second, &CRecorder::OnMsg));
    m_messenger->SendMsg(MSG_COMPRESS_MEDIA, HANDLER_RENDERING, false, true);
    wnd::dispatchPendingMessages();
    EXPECT_TRUE(first.codes.empty());
    EXPECT_EQ(second.codes.size(), 1u);
}

TEST_F(MessengerTest, ABlockForAReceiverThatIsGoneIsDropped) {
    auto recorder = std::make_unique<CRecorder>(HANDLER_DELIVERY);
    recorder->RegisterToRcv(MSG_DELIVERY_SHUTDOWN, MsgCallback(recorder.get(), &CRecorder::OnMsg));
    m_messenger->SendMsg(MSG_DELIVERY_SHUTDOWN, HANDLER_DELIVERY, false, true);
    recorder.reset();
    // Under the address sanitizer a delivery to the freed receiver would fail here.
    wnd::dispatchPendingMessages();
    CRecorder later(HANDLER_DELIVERY);
    m_messenger->SendMsg(MSG_DELIVERY_SHUTDOWN, HANDLER_DELIVERY, false, true);
    wnd::dispatchPendingMessages();
    EXPECT_TRUE(later.codes.empty());
}

TEST_F(MessengerTest, WithoutPeerASendDeliversNothingAndReturnsZero) {
    CRecorder recorder(HANDLER_SERVER_COMMUNICATION);
    recorder.RegisterToRcv(MSG_CANCEL_POST, MsgCallback(&recorder, &CRecorder::OnRefusingMsg));
    EXPECT_EQ(m_messenger->SendMsg(MSG_CANCEL_POST, HANDLER_SERVER_COMMUNICATION, true, false), 0);
    EXPECT_EQ(m_messenger->GetRemoteWnd(), 0u);
}

TEST_F(MessengerTest, SynchronousResultsFromTheReceiver) {
    // The messenger's own window as its peer: a send runs the callback at once.
    CRecorder recorder(HANDLER_SERVER_COMMUNICATION);
    recorder.RegisterToRcv(MSG_CANCEL_ALL_TRANSACTIONS, MsgCallback(&recorder, &CRecorder::OnMsg));
    recorder.RegisterToRcv(MSG_CANCEL_POST, MsgCallback(&recorder, &CRecorder::OnRefusingMsg));
    recorder.RegisterToRcv(MSG_PAUSE, MsgCallback(&recorder, &CRecorder::OnMsgWithoutMemory));
    m_messenger->SetRemoteWnd(m_messenger->GetLocalWnd());
    struct Case {
        int32_t code;
        bool wait;
        int32_t result;
    };
    const Case cases[] = {
        {MSG_CANCEL_ALL_TRANSACTIONS, true, 0},
        // The code a receiver returns is the answer.
        {MSG_CANCEL_POST, true, 0x0ABCDEF1},
        {MSG_CANCEL_POST, false, 0},
        // A receiver refused memory answers the code, never the exception.
        {MSG_PAUSE, true, VSM_E_OUT_OF_MEMORY},
        {MSG_RELOAD_PROJECT, true, VSM_E_NO_MSG_RECEIVER},
        {MSG_RELOAD_PROJECT, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_messenger->SendMsg(c.code, HANDLER_SERVER_COMMUNICATION, c.wait, false),
                  c.result)
            << c.code << " wait " << c.wait;
    EXPECT_EQ(recorder.codes, std::vector<int32_t>{MSG_CANCEL_ALL_TRANSACTIONS});
}

TEST_F(MessengerTest, ASendToThePeerSaysWhetherAnybodyTookIt) {
    CRecorder recorder(HANDLER_SERVER_COMMUNICATION);
    recorder.RegisterToRcv(MSG_CANCEL_POST, MsgCallback(&recorder, &CRecorder::OnRefusingMsg));
    CVsmMsg block(MSG_CANCEL_POST);
    EXPECT_EQ(m_messenger->SendMsgToPeer(&block, HANDLER_SERVER_COMMUNICATION, true), std::nullopt)
        << "no peer window";
    EXPECT_EQ(m_messenger->SendMsg(&block, HANDLER_SERVER_COMMUNICATION, true, false), 0);

    m_messenger->SetRemoteWnd(m_messenger->GetLocalWnd());
    EXPECT_EQ(m_messenger->SendMsgToPeer(&block, HANDLER_SERVER_COMMUNICATION, true), 0x0ABCDEF1);
    EXPECT_EQ(m_messenger->SendMsgToPeer(&block, HANDLER_SERVER_COMMUNICATION, false), 0);
    EXPECT_EQ(m_messenger->SendMsgToPeer(&block, HANDLER_RENDERING, true), VSM_E_NO_MSG_RECEIVER)
        << "a peer without receiver still answered";

    const auto gone = wnd::createWindow("", wnd::defaultWindowProc);
    wnd::destroyWindow(gone);
    m_messenger->SetRemoteWnd(gone);
    EXPECT_EQ(m_messenger->SendMsgToPeer(&block, HANDLER_SERVER_COMMUNICATION, false),
              std::nullopt);
    EXPECT_EQ(m_messenger->SendMsgToPeer(nullptr, HANDLER_SERVER_COMMUNICATION, false),
              std::nullopt);
    EXPECT_EQ(IMessenger::GetMessenger(), m_messenger);
}

TEST_F(MessengerTest, ARecordingPeerKeepsEachBlockAndAnswersAsScripted) {
    vsm::test::RecordingPeerWindow peer;
    peer.answer(MSG_COMPRESS_MEDIA, 0x0004ABCD);
    m_messenger->SetRemoteWnd(peer.handle());
    CPayloadBlock block;
    ASSERT_TRUE(block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, "xyz", 3));
    block.extra = 0x01020304;
    EXPECT_EQ(m_messenger->SendMsgToPeer(&block, HANDLER_RENDERING, true), 0x0004ABCD);
    block.FreePayload();
    CVsmMsg bare(MSG_CANCEL_ALL_RENDERING);
    EXPECT_EQ(m_messenger->SendMsg(&bare, HANDLER_RENDERING, true, false), 0);
    const std::vector<uint8_t> expected = {
        0xC8, 0, 0, 0, 28,  0,   0,  0,
        2,    0, 0, 0, 1,   0,   0,  0, // code, size, handler, payload flag
        3,    0, 0, 0, 0,   0,   0,  0,
        4,    3, 2, 1, 'x', 'y', 'z'}; // payload size, slot, extra, payload
    ASSERT_EQ(peer.blocks().size(), 2u);
    EXPECT_EQ(peer.blocks()[0], expected);
    EXPECT_EQ(peer.codes(), (std::vector<int32_t>{MSG_COMPRESS_MEDIA, MSG_CANCEL_ALL_RENDERING}));
}

TEST_F(MessengerTest, LibraryModeHandlesBlocksFromThePeerLater) {
    CRecorder recorder(HANDLER_SERVICES);
    recorder.RegisterToRcv(MSG_LOGGED_ON, MsgCallback(&recorder, &CRecorder::OnRefusingMsg));
    m_messenger->SetIs3PA();
    m_messenger->SetRemoteWnd(m_messenger->GetLocalWnd());
    EXPECT_EQ(m_messenger->SendMsg(MSG_LOGGED_ON, HANDLER_SERVICES, true, false), 0);
    EXPECT_EQ(m_messenger->SendMsg(MSG_LOGGED_OFF, HANDLER_SERVICES, true, false), 0);
    EXPECT_EQ(wnd::dispatchPendingMessages(), 2);
}

// In library mode a peer's block is checked when it arrives and waits, with
// its own payload, for the loop; a malformed one never reaches the loop, and
// one still waiting when the messenger goes goes with it, its message finding
// no window (the sanitizer build tells a block freed twice or the wrong way).
TEST_F(MessengerTest, LibraryModeKeepsAPeersCheckedBlockUntilTheLoopRuns) {
    CRecorder recorder(HANDLER_RENDERING);
    recorder.RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(&recorder, &CRecorder::OnMsg));
    m_messenger->SetIs3PA();
    m_messenger->SetRemoteWnd(m_messenger->GetLocalWnd());
    CPayloadBlock block;
    ASSERT_TRUE(block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, "hello", 5));
    EXPECT_EQ(m_messenger->SendMsg(&block, HANDLER_RENDERING, true, false), 0);
    block.FreePayload();
    // A payload block whose payload size runs past the bytes sent.
    const int32_t forged[6] = {MSG_COMPRESS_MEDIA, 24, HANDLER_RENDERING, 1, 100, 0};
    wnd::CopyData copy{0, sizeof forged, forged};
    EXPECT_EQ(wnd::sendMessage(m_messenger->GetLocalWnd(), wnd::WM_COPYDATA, 0,
                               reinterpret_cast<wnd::LParam>(&copy)),
              0);
    EXPECT_TRUE(recorder.codes.empty()) << "handled only from the loop";
    EXPECT_EQ(wnd::dispatchPendingMessages(), 1);
    EXPECT_EQ(recorder.payloads, std::vector<std::string>{"hello"});

    ASSERT_TRUE(block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, "left", 4));
    EXPECT_EQ(m_messenger->SendMsg(&block, HANDLER_RENDERING, true, false), 0);
    block.FreePayload();
    IMessenger::Delete();
    wnd::dispatchPendingMessages(); // the message naming the freed block finds no window
    EXPECT_EQ(recorder.codes.size(), 1u);
    m_messenger = IMessenger::CreateMessenger();
}

// The host may end the messenger from inside a callback of its loop while
// other blocks wait: a peer's blocks, read on arrival, and a copy the host
// posted itself. Each that waits goes with the messenger, freed its own way,
// and none reaches a callback (the sanitizer build tells a block freed twice,
// the wrong way or not at all).
TEST_F(MessengerTest, LibraryModeMessengerEndedInsideACallbackFreesTheBlocksStillWaiting) {
    struct CEnding : CRecorder {
        CEnding() : CRecorder(HANDLER_RENDERING) {}
        void OnEndingMsg(CVsmMsg* block) {
            OnMsg(block);
            IMessenger::Delete();
        }
    } ending;
    ending.RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(&ending, &CEnding::OnEndingMsg));
    m_messenger->SetIs3PA();
    m_messenger->SetRemoteWnd(m_messenger->GetLocalWnd());
    for (const std::string text : {"first", "second", "third"}) {
        CPayloadBlock block;
        ASSERT_TRUE(block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, text.data(),
                                          static_cast<int32_t>(text.size())));
        EXPECT_EQ(m_messenger->SendMsg(&block, HANDLER_RENDERING, true, false), 0);
        block.FreePayload();
    }
    CPayloadBlock posted;
    ASSERT_TRUE(posted.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof posted, "posted", 6));
    m_messenger->SendMsg(&posted, HANDLER_RENDERING, false, true);
    posted.FreePayload();
    wnd::dispatchPendingMessages();
    EXPECT_EQ(ending.payloads, std::vector<std::string>{"first"});
    m_messenger = IMessenger::CreateMessenger();
}

#ifndef VSM_CONTROL_BUILD
// A control application launched while another still runs (stopped, say)
// takes over as the peer: the one it replaced is lost and told so, as a
// library that goes tells it, so that it ends; neither it nor any peer lost
// before is heard again, only the current one.
TEST_F(MessengerTest, APeerReplacedByAnotherIsLostAndNoLongerHeard) {
    CRecorder recorder(HANDLER_SERVICES);
    recorder.RegisterToRcv(MSG_LOGGED_OFF, MsgCallback(&recorder, &CRecorder::OnMsg));
    m_messenger->SetIs3PA();
    std::vector<PeerLoss> losses;
    m_messenger->SetPeerLostListener([&losses](PeerLoss loss) { losses.push_back(loss); });
    const wnd::WindowHandle own = m_messenger->GetLocalWnd();
    // The peers' windows count the library's word that they were dropped.
    std::map<wnd::WindowHandle, int> dropped;
    const auto peerWindow = [&dropped](wnd::WindowHandle window, uint32_t message,
                                       wnd::WParam wParam, wnd::LParam lParam) {
        if (message == WM_VSM_REGISTER_WND && wParam == 0)
            ++dropped[window];
        return wnd::defaultWindowProc(window, message, wParam, lParam);
    };
    const wnd::WindowHandle first = wnd::createWindow("", peerWindow);
    const wnd::WindowHandle second = wnd::createWindow("", peerWindow);
    // A log-off block from the sender, as many as reached the receiver.
    const auto heardFrom = [&](wnd::WindowHandle sender) {
        const size_t before = recorder.codes.size();
        CVsmMsg block(MSG_LOGGED_OFF);
        block.handlerId = HANDLER_SERVICES;
        wnd::CopyData copy{0, static_cast<uint32_t>(block.size), &block};
        wnd::sendMessage(own, wnd::WM_COPYDATA, sender, reinterpret_cast<wnd::LParam>(&copy));
        wnd::dispatchPendingMessages();
        return recorder.codes.size() - before;
    };
    wnd::sendMessage(own, WM_VSM_REGISTER_WND, first, 0);
    EXPECT_EQ(heardFrom(first), 1u);
    wnd::sendMessage(own, WM_VSM_REGISTER_WND, second, 0);
    EXPECT_EQ(m_messenger->GetRemoteWnd(), second);
    EXPECT_EQ(heardFrom(first), 0u) << "the replaced peer is heard";
    EXPECT_EQ(heardFrom(second), 1u);
    EXPECT_EQ(losses, std::vector<PeerLoss>{PeerLoss::Replaced});
    EXPECT_EQ(dropped, (std::map<wnd::WindowHandle, int>{{first, 1}}))
        << "the replaced peer is told it was dropped, the new one not";

    wnd::sendMessage(own, WM_VSM_REGISTER_WND, 0, 0);
    EXPECT_EQ(heardFrom(second), 0u);
    EXPECT_EQ(heardFrom(first), 0u) << "an earlier peer is heard once a later one is lost";
    EXPECT_EQ(losses, (std::vector<PeerLoss>{PeerLoss::Replaced, PeerLoss::Unregistered}));
    wnd::destroyWindow(first);
    wnd::destroyWindow(second);
}
#endif

#ifdef VSM_CONTROL_BUILD
TEST_F(MessengerTest, RegistrationTakesOnlyLiveWindows) {
    const auto own = m_messenger->GetLocalWnd();
    const auto other = wnd::createWindow("", wnd::defaultWindowProc);
    wnd::sendMessage(own, WM_VSM_REGISTER_WND, other, 0);
    EXPECT_EQ(m_messenger->GetRemoteWnd(), other);
    wnd::destroyWindow(other);
    const auto gone = other;
    wnd::sendMessage(own, WM_VSM_REGISTER_WND, gone, 0);
    wnd::sendMessage(own, WM_VSM_REGISTER_WND, 0x7654321, 0);
    EXPECT_EQ(m_messenger->GetRemoteWnd(), other) << "an unknown window is not taken";
    wnd::sendMessage(own, WM_VSM_REGISTER_WND, 0, 0);
    EXPECT_EQ(m_messenger->GetRemoteWnd(), 0u);
}

TEST_F(MessengerTest, UnregisteringClosesTheApplicationOnlyInCollaboration) {
    struct Case {
        AppMode mode;
        bool closes;
    };
    for (const Case c : {Case{APP_MODE_COLLABORATION, true}, Case{APP_MODE_SEND_DELIVERY, false},
                         Case{APP_MODE_RECEIVE_DELIVERY, false}, Case{APP_MODE_NONE, false}}) {
        const vsm::test::CountingMainFrame frame;
        CStatus::GetStatus()->SetMode(c.mode);
        m_messenger->SetRemoteWnd(frame.handle());
        wnd::sendMessage(m_messenger->GetLocalWnd(), WM_VSM_REGISTER_WND, 0, 0);
        wnd::dispatchPendingMessages();
        EXPECT_EQ(frame.closes(), c.closes ? 1 : 0) << std::hex << c.mode;
        EXPECT_EQ(m_messenger->GetRemoteWnd(), 0u);
    }
    CStatus::Delete();
}
#endif
