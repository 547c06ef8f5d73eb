// A log-off that lands while a reconnect attempt is deciding whether to go on:
// the attempt must not block the work the log-off has just released.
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

} // namespace
} // namespace vsm::test
