// A log-off that lands while a reconnect attempt is deciding whether to go on:
// the attempt must not block the work the log-off has just released, nor end
// the logon that follows.
#include "tests/server/FacadeFixture.h"

namespace vsm::test {
namespace {

class ReconnectLogoffTest : public FacadeFixture {};

TEST_F(ReconnectLogoffTest, ALogoffAsTheAttemptStartsLeavesTheWorkReleased) {
    ASSERT_GT(JoinNewSession(), 0);
    // The sink hears of the attempt after its first check; the log-off runs
    // right there. The attempt runs on this thread, so the order is fixed.
    sink.whileReconnecting = [this] { facade->Logoff(); };
    facade->DoReconnect();
    sink.whileReconnecting = nullptr;
    EXPECT_EQ(sink.log.Matching("OnReconnecting").size(), 1u);
    EXPECT_FALSE(Handler().IsBlocked());
    EXPECT_FALSE(facade->IsReconnecting());
    EXPECT_FALSE(facade->IsLoggedOn());
    EXPECT_TRUE(LogOnAnn()) << "a new logon runs normally";
}

// The link goes just before a log-off, and the worker of the attempt it
// asked for runs only once the next logon is under way: the attempt was given
// up with the logon it belonged to, and must not end the new one as lost.
TEST_F(ReconnectLogoffTest, AnAttemptALogoffGaveUpEndsNoLaterLogon) {
    ASSERT_GT(JoinNewSession(), 0);
    ASSERT_EQ(facade->Logoff(), 0);
    facade->Logon("ann", "secret", "");
    facade->DoReconnect();
    ASSERT_TRUE(WaitForSink("OnLoggedOn"));
    ASSERT_TRUE(WaitIdle());
    Pump(100);
    EXPECT_TRUE(sink.log.Matching("OnConnectionLost").empty());
    EXPECT_TRUE(sink.log.Matching("OnReconnecting").empty());
    EXPECT_TRUE(facade->IsLoggedOn());
    EXPECT_FALSE(facade->IsReconnecting());
}

} // namespace
} // namespace vsm::test
