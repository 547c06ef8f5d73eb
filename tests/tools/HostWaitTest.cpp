// The host's wait, by which the end-to-end driver times a command to its
// callback: it ends on the first callback of the name written since the
// command before it began, the command's own included, and on nothing older.
#include "tests/tools/HostAndStub.h"

#include <string>

namespace {

using vsm::test::HostAndStub;

class HostWait : public HostAndStub {
protected:
    // Logged on, in a studio whose project the host built, with a track
    // notification pending: no window was named, so nothing pulls it.
    void PendTrackNotification() {
        LogOnAndEnterStudio(false);
        const std::string project = Word(HostAnswer("project p", "project p"), 2);
        const std::string arrangement =
            Word(HostAnswer("new arrangement a p", "new arrangement"), 3);
        Stub("spool-down class=track object={0000a001-0000-0000-0000-000000000001} parent=" +
             arrangement);
        Stub("send-spool");
        ASSERT_TRUE(HostShows("OnEndDataNotifications")) << HostOutput();
        ASSERT_EQ(HostAnswer("pending", "pending"), "pending 1") << HostOutput();
        Mark();
    }
};

} // namespace

// A pull delivers the callback inside the command itself, before the wait
// begins: the wait must still see it instead of waiting for another.
TEST_F(HostWait, SeesTheCallbackItsCommandDelivered) {
    PendTrackNotification();
    m_host->WriteLine("pull");
    Host("wait OnCreateTrack 5000");
    EXPECT_TRUE(HostShows("waited OnCreateTrack ", 1000)) << HostOutput();
}

TEST_F(HostWait, EndsOnACallbackThatComesWhileItWaits) {
    Mark();
    m_host->WriteLine("echo before-logon");
    m_host->WriteLine("wait OnLoggedOn 20000");
    Stub("send 401 name=ann user=7");
    EXPECT_TRUE(HostShows("waited OnLoggedOn ")) << HostOutput();
}

// A callback from before the command is not the one the command waits for.
TEST_F(HostWait, IgnoresACallbackFromBeforeItsCommand) {
    Stub("send 401 name=ann user=7");
    ASSERT_TRUE(HostShows("OnLoggedOn")) << HostOutput();
    Mark();
    m_host->WriteLine("echo after-logon");
    Host("wait OnLoggedOn 50");
    EXPECT_TRUE(HostLinesHold("timeout OnLoggedOn")) << HostOutput();
    EXPECT_FALSE(HostLinesHold("waited")) << HostOutput();
}
