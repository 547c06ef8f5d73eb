// The services events stub with the real control services behind it: what the
// library's requests open, what the services' own decisions tell the library,
// and the chat lines that take their names from the services' user list.
#include "control/ServicesEventsStub.h"
#include "foundation/Preferences.h"
#include "persistence/PrefCipher.h"
#include "platform/window/Window.h"
#include "tests/control/ControlFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/GoldenBlock.h"
#include "tests/support/Hex.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorConfig.h"
#include "transport/CacheMirrorPrefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr int32_t kStubEventsHandler = 3;
constexpr int32_t kLocalUser = 3;
constexpr uint32_t kNone = 0xFFFFFFFF;

class StubWithControlServicesTest : public vsm::test::ControlFixture {
protected:
    void SetUp() override {
        CStatus::GetStatus()->SetUserId(kLocalUser);
        ControlFixture::SetUp();
        m_stub = &services->GetEventsStub();
    }

    // What the windows showed since the last look.
    Lines ShownNow() {
        Lines lines = Shown();
        shell.log.Clear();
        return lines;
    }
    // The blocks the library got since the last look.
    std::vector<std::string> Sent() {
        std::vector<std::string> wires;
        for (const auto& block : peer.blocks())
            wires.emplace_back(block.begin(), block.end());
        peer.clear();
        return wires;
    }
    // Hands the bytes to the messenger as the library's process would, and
    // returns the receiver's answer.
    int32_t Deliver(const std::string& wire) {
        vsm::platform::CopyData copy{0, static_cast<uint32_t>(wire.size()), wire.data()};
        return static_cast<int32_t>(vsm::platform::sendMessage(
            IMessenger::GetMessenger()->GetLocalWnd(), vsm::platform::WM_COPYDATA, peer.handle(),
            reinterpret_cast<vsm::platform::LParam>(&copy)));
    }

    CVsmServicesEventsStub* m_stub = nullptr;
};

TEST_F(StubWithControlServicesTest, TheStubIsTheFacadesSinkAtLogon) {
    EXPECT_EQ(services->Logon("AnN", "PaSS"), 0);
    EXPECT_TRUE(calls.WaitFor("facade SetEventsSink", std::chrono::milliseconds(0)));
    ASSERT_NE(m_stub, nullptr);
}

TEST_F(StubWithControlServicesTest, ChatLinesTakeTheServicesNames) {
    services->Logon("AnN", "PaSS");
    m_stub->OnUserJoined(CVsmUserInfo(CVesmarId(0, 0, 0, 7), "cy"));
    EXPECT_EQ(vsm::test::Hex(Sent().at(0)),
              vsm::test::Hex(GoldenBlock(421, 84).Long(16, 7).Text(20, "cy").Wire()));
    ShownNow();

    m_stub->OnChat(7, "hi");
    m_stub->OnChat(kLocalUser, "hello");
    m_stub->OnChat(0, "Welcome");
    m_stub->OnPrivateChat(11, kLocalUser, "psst");
    m_stub->OnPrivateChat(kLocalUser, 7, "yes");
    m_stub->OnPrivateChat(7, 11, "not for us");
    EXPECT_EQ(ShownNow(), (Lines{"chat cy: hi\r\n", "chat ann: hello\r\n", "chat Welcome\r\n",
                                 "private 11 Unknown Name: psst\r\n", "private 7 ann: yes\r\n"}));

    m_stub->OnUserLeft(7);
    m_stub->OnChat(7, "bye");
    EXPECT_EQ(ShownNow(), (Lines{"chat user - 7", "chat Unknown Name: bye\r\n"}));
    EXPECT_EQ(vsm::test::Hex(Sent().at(0)),
              vsm::test::Hex(GoldenBlock(422, 20).Long(16, 7).Wire()));
}

TEST_F(StubWithControlServicesTest, ALoadRequestOpensABrowserAndItsCancelReachesTheLibrary) {
    // Item 5 without a folder is no folder; depth 16 alone is a format.
    const std::string request = GoldenBlock(300, 288)
                                    .Long(8, kStubEventsHandler)
                                    .Long(16, kNone)
                                    .Long(20, 5)
                                    .Long(24, 0)
                                    .Long(28, 16)
                                    .Text(32, "Pick")
                                    .Wire();
    EXPECT_EQ(Deliver(request), 0);
    EXPECT_EQ(ShownNow(), Lines{"browser 0 -1 Pick 0 16"});
    // A second request while the browser is open is ignored.
    EXPECT_EQ(Deliver(request), 0);
    EXPECT_TRUE(ShownNow().empty());

    services->CancelRequest();
    EXPECT_EQ(Sent(),
              std::vector<std::string>{
                  GoldenBlock(416, 1044).Long(16, 0x00040103).Text(20, "User Cancelled").Wire()});
    EXPECT_FALSE(m_stub->IsHostRequestRunning());
    // The cancel shows nothing.
    for (const std::string& line : ShownNow())
        EXPECT_EQ(line.rfind("box", 0), std::string::npos) << line;
}

TEST_F(StubWithControlServicesTest, ALogOffTellsTheLibraryBeforeTheWindows) {
    facade.loggedOn = true;
    services->Logoff(false);
    EXPECT_EQ(Sent(), std::vector<std::string>{GoldenBlock(402, 272).Wire()});
    const Lines shown = ShownNow();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "status 0 [Disconnected]"), shown.end());
}

TEST_F(StubWithControlServicesTest, TheKeyQuestionWaitsForTheShellsAnswer) {
    SetUnsavedSessionKey(GetPrefCipher(), "");
    std::future<bool> answer =
        std::async(std::launch::async, [this] { return m_stub->OnSessionKeyNeeded("check"); });
    // The question reaches the shell on this thread, which answers "CANCEL".
    vsm::test::Eventually(
        [&] { return answer.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready; },
        10000, [this] { dispatcher.waitPumping({}, 5); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(GetUnsavedSessionKey(GetPrefCipher()), "CANCEL");
    EXPECT_TRUE(calls.Matching("facade SetEncryptionKey").empty());
}

// The facade reads the cache-mirror choice from the store as soon as the event
// returns, so the event waits, on its server thread, for the dialog the
// user-interface thread shows.
TEST_F(StubWithControlServicesTest, TheMirrorChoiceIsSavedWhenTheEventReturns) {
    constexpr int32_t kSession = 122;
    GetPreferences()->SetString(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDatabaseKey,
                                "{6,Studio,4,ftp1,5,/data,3,bob,0,,0}");
    shell.mirrorChoice = "Studio";
    std::string chosenWhenReturned = "<none>";
    std::atomic<bool> done{false};
    std::thread join([&] {
        m_stub->OnCacheMirrorConfigNeeded(kSession, "Song", "Take 1");
        if (const auto config = vsm::mirror::LookUpSessionConfig(kSession))
            chosenWhenReturned = config->GetName();
        m_stub->OnCacheMirrorError(0x50, kSession);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    join.join();
    EXPECT_EQ(chosenWhenReturned, "Studio");
    EXPECT_EQ(ShownNow(), (Lines{"choose mirror 122 Song Take 1", "mirror error 122 80"}));

    // A dialog not shown yet when the user logs off is dropped: the event
    // returns without it, and a later one asks nothing.
    std::future<void> error =
        std::async(std::launch::async, [this] { m_stub->OnCacheMirrorError(0x50, kSession); });
    EXPECT_EQ(error.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    services->Logoff(false);
    EXPECT_EQ(error.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    m_stub->OnCacheMirrorConfigNeeded(kSession, "Song", "Take 1");
    Lines shown = ShownNow();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const std::string& line) {
                                return line.rfind("mirror", 0) == 0 || line.rfind("choose", 0) == 0;
                            }),
              0);
    ReleaseCacheMirrorPrefs();
}

} // namespace
