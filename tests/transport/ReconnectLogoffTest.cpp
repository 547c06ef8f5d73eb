// A log-off that lands while a reconnect attempt is deciding whether to go on:
// the attempt must not block the work the log-off has just released.
#include "tests/transport/FacadeFixture.h"

namespace vsm::test {
namespace {

class ReconnectLogoffTest : public FacadeFixture {};

TEST_F(ReconnectLogoffTest, ALogoffAsTheAttemptStartsLeavesTheWorkReleased) {
    ASSERT_GT(JoinNewSession(), 0);
    // The sink is told of the attempt after its first check and before the
    // work is blocked: the log-off runs right there.
    sink.whileReconnecting = [this] { facade->Logoff(); };
    Stand().Command(R"({"cmd": "drop"})");
    ASSERT_TRUE(WaitForSink("OnReconnecting"));
    EXPECT_TRUE(WaitUntil([this] { return !facade->IsReconnecting(); }));
    sink.whileReconnecting = nullptr;
    EXPECT_FALSE(Handler().IsBlocked());
    EXPECT_FALSE(facade->IsLoggedOn());
    EXPECT_TRUE(LogOnAnn()) << "a new logon runs normally";
}

} // namespace
} // namespace vsm::test
