// A delivery's requests that the server answers, against a server that stops
// answering: the user-interface thread (the test thread here) never waits for
// the answer, neither while the delivery starts its transfer nor while the
// user ends it.
#include "tests/server/FacadeFixture.h"

#include "foundation/HostAnswerDeadline.h"
#include "server/FacadeHooks.h"
#include "tests/transactions/GateTxn.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>

namespace vsm::test {
namespace {

// The receive's spool download, queued behind its subscription: it notes
// whether the subscription was answered before it ran.
class SpoolHooks : public IFacadeHooks {
public:
    explicit SpoolHooks(CServerCommunication& facade) : m_facade(facade) { SetFacadeHooks(this); }
    ~SpoolHooks() override { SetFacadeHooks(nullptr); }

    CServerTxn* CreateDelivGetSpoolTxn() override {
        ++queued;
        return new NotingTxn(*this);
    }

    std::atomic<int> queued{0};
    std::atomic<int> ran{0};
    std::atomic<bool> subscribedBeforeRun{false};

private:
    class NotingTxn : public GateTxn {
    public:
        explicit NotingTxn(SpoolHooks& hooks) : GateTxn(Opened()), m_hooks(hooks) {}
        void SendRequest() override {
            m_hooks.subscribedBeforeRun = m_hooks.m_facade.IsReceivingSessionUpdates();
            ++m_hooks.ran;
            GateTxn::SendRequest();
        }

    private:
        static std::shared_future<void> Opened() {
            std::promise<void> open;
            open.set_value();
            return open.get_future().share();
        }
        SpoolHooks& m_hooks;
    };

    CServerCommunication& m_facade;
};

class ServerCommunicationDeliveryWaitsTest : public FacadeFixture {
protected:
    void TearDown() override {
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        FacadeFixture::TearDown();
    }

    // Runs step on the test thread, as the user-interface thread would, and
    // tells whether that thread ran a task posted meanwhile from another
    // thread, and got back from the step, within Eventually's bound.
    bool KeepsTheUiThreadRunning(const std::function<void()>& step) {
        std::atomic<bool> stepDone{false};
        auto watcher = std::async(std::launch::async, [this, &stepDone] {
            std::atomic<bool> ran{false};
            dispatcher.post([&ran] { ran = true; });
            const bool answered = Eventually([&] { return ran.load() && stepDone.load(); });
            // The task must not outlive its flag.
            Eventually([&] { return ran.load(); }, 120000);
            return answered;
        });
        step();
        stepDone = true;
        WaitUntil(
            [&] { return watcher.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            130000);
        return watcher.get();
    }
};

// The receive asks for its spool once its folder is chosen, and the send
// enables its post once the server described the delivery: both subscribe
// the session's updates first. A server that stops answering right then
// holds neither window, nor the log-off of the user's Cancel or Close.
TEST_F(ServerCommunicationDeliveryWaitsTest, AServerThatStopsAnsweringHoldsNoDeliveryWindow) {
    const struct {
        AppMode mode;
        int32_t (CServerCommunication::*request)(CVsmMsg*);
        int32_t code;
    } cases[] = {
        {APP_MODE_RECEIVE_DELIVERY, &CServerCommunication::ReloadProject, MSG_RELOAD_PROJECT},
        {APP_MODE_SEND_DELIVERY, &CServerCommunication::EnablePostReceive, MSG_ENABLE_POST_RECEIVE},
    };
    SpoolHooks hooks(*facade);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
        ASSERT_TRUE(LogOnAnn());
        CStatus::GetStatus()->SetMode(c.mode);
        // The window would wait this long for the answer.
        GetNetworkPrefs()->m_cntlMsgRspTimeout = 60;
        // The stand-in leaves the next control request unanswered.
        ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "ignore"})"));

        int32_t result = -1;
        EXPECT_TRUE(KeepsTheUiThreadRunning([&] {
            result = (facade->*c.request)(CVsmMsg::Allocate(c.code, VSM_MSG_HEADER_SIZE));
        }));
        EXPECT_EQ(result, 0);
        // Still awaited on the transaction thread.
        EXPECT_TRUE(Handler().IsBusy());
        EXPECT_FALSE(facade->IsReceivingSessionUpdates());

        EXPECT_TRUE(KeepsTheUiThreadRunning([&] { EXPECT_EQ(facade->Logoff(), 0); }));
        EXPECT_FALSE(facade->IsLoggedOn());
        ASSERT_TRUE(WaitIdle());
        GetNetworkPrefs()->m_cntlMsgRspTimeout = 2;
    }
    // The spool download queued behind the unanswered subscription went with
    // the log-off.
    EXPECT_EQ(hooks.queued.load(), 1);
    EXPECT_EQ(hooks.ran.load(), 0);
}

// A join (as a receive's logon makes) subscribes the session's topics on the
// transaction thread: a server that stops answering right then holds that
// thread, and the user's Cancel of the logon still logs off at once rather
// than waiting for the control lock that the unanswered request holds.
TEST_F(ServerCommunicationDeliveryWaitsTest, ALogOffEndsAWaitForTheServerOnAnotherThread) {
    ASSERT_TRUE(LogOnAnn());
    const std::string answer =
        Stand().Control(R"({"cmd": "add_session", "name": "Take 1", "users": [[7, "ann"]]})");
    const int32_t session = std::stoi(answer.substr(answer.find("\"session_id\": ") + 14));
    GetNetworkPrefs()->m_cntlMsgRspTimeout = 60;
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
    std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &session, 4);
    facade->LoadSession(block);
    // Answered: the join's subscription goes out next, and is left unanswered.
    ASSERT_TRUE(WaitUntil([&] { return RequestsOfType(2, session) == 1; }, 10000));
    EXPECT_TRUE(KeepsTheUiThreadRunning([&] { EXPECT_EQ(facade->Logoff(), 0); }));
    EXPECT_FALSE(facade->IsLoggedOn());
    EXPECT_TRUE(WaitIdle(10000));
}

// Answered, the subscription comes before the download it was asked for.
TEST_F(ServerCommunicationDeliveryWaitsTest, TheReceiveSubscribesBeforeItsSpoolDownloadRuns) {
    SpoolHooks hooks(*facade);
    ASSERT_TRUE(LogOnAnn());
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    ASSERT_EQ(facade->ReloadProject(CVsmMsg::Allocate(MSG_RELOAD_PROJECT, VSM_MSG_HEADER_SIZE)), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(hooks.ran.load(), 1);
    EXPECT_TRUE(hooks.subscribedBeforeRun.load());
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    EXPECT_EQ(facade->Logoff(), 0);
}

// A subscription the server leaves unanswered ends at its time-out on the
// transaction thread; the work behind it then runs and reports what it
// meets, and the next request asks for the updates again.
TEST_F(ServerCommunicationDeliveryWaitsTest, AnUnansweredSubscriptionLetsTheWorkBehindItRun) {
    SpoolHooks hooks(*facade);
    ASSERT_TRUE(LogOnAnn());
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    GetNetworkPrefs()->m_cntlMsgRspTimeout = 1;
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "ignore"})"));
    ASSERT_EQ(facade->ReloadProject(CVsmMsg::Allocate(MSG_RELOAD_PROJECT, VSM_MSG_HEADER_SIZE)), 0);
    ASSERT_TRUE(WaitUntil([&] { return hooks.ran.load() == 1; }, 10000));
    EXPECT_FALSE(hooks.subscribedBeforeRun.load());
    ASSERT_TRUE(WaitIdle());
    // The stand-in answers again.
    ASSERT_EQ(facade->ReloadProject(CVsmMsg::Allocate(MSG_RELOAD_PROJECT, VSM_MSG_HEADER_SIZE)), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(facade->IsReceivingSessionUpdates());
    EXPECT_EQ(facade->Logoff(), 0);
}

// Another thread's subscription holds the control lock while the server keeps
// its reply; the library, whose time-out leaves its answer longer than the
// lock's time-out, asks for the session's updates meanwhile. The lock not had
// in time is a request that failed, as a refused one is: nothing is thrown
// out of the block into the program's loop, and the next request asks again.
TEST_F(ServerCommunicationDeliveryWaitsTest, AControlLockHeldTooLongFailsTheLibrarysBlockQuietly) {
    ASSERT_TRUE(LogOnAnn());
    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    GetNetworkPrefs()->m_cntlMsgRspTimeout = 60;
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "hold"})"));
    ASSERT_EQ(facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16)), 0);
    // Its subscription is with the server, the control lock held for it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Stand().Control(R"({"cmd": "subscriptions"})").find("session_updates") !=
                   std::string::npos;
        },
        10000));
    CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
    GetMessageManager()->SetLockTimeout(200);
    int32_t result = -1;
    {
        const CHostAnswerScope answering(60000);
        EXPECT_NO_THROW(
            result = facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16)));
    }
    GetMessageManager()->SetLockTimeout(CMessageManager::kLockTimeoutMs);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(facade->IsReceivingSessionUpdates());
    ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "release"})"));
    EXPECT_EQ(facade->Logoff(), 0);
    ASSERT_TRUE(WaitIdle());
}

} // namespace
} // namespace vsm::test
