// Changes of other users reaching the host: the stub writes a download spool
// and sends 400, the library applies it and the host pulls one notification
// per message from its window.
#include "tests/tools/HostAndStub.h"

#include "tools/script/ScriptLine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

namespace {

using vsm::test::HostAndStub;

class DataNotificationsEndToEnd : public HostAndStub {
protected:
    // The host's project with an arrangement and a named clip.
    void BuildProject() {
        m_project = Word(HostAnswer("project p", "project p"), 2);
        m_arrangement = Word(HostAnswer("new arrangement a p", "new arrangement"), 3);
        m_clip = Word(HostAnswer("new clip c p", "new clip"), 3);
        Host("set c name Riff");
        Mark();
    }

    // The path the stub recorded for its last spool.
    std::string SpoolPath() {
        const std::string record = StubRecord();
        const size_t at = record.rfind("\nspool ");
        if (at == std::string::npos)
            return std::string();
        const size_t end = record.find('\n', at + 1);
        return vsm::tools::PercentDecode(record.substr(at + 7, end - at - 7));
    }

    // An id of the stub's objects, numbered.
    static std::string StubId(int number) {
        char text[48];
        std::snprintf(text, sizeof text, "{0000a001-0000-0000-0000-%012x}", number);
        return text;
    }

    std::string m_project;
    std::string m_arrangement;
    std::string m_clip;
};

} // namespace

TEST_F(DataNotificationsEndToEnd, ATrackAndADeletionArePulledOneByOne) {
    LogOnAndEnterStudio();
    BuildProject();
    ASSERT_FALSE(m_clip.empty()) << HostOutput();
    Host("hook OnDeleteClip read");
    const std::string track = "{0000a001-0000-0000-0000-000000000007}";
    Stub("spool-down object=" + track + " class=track parent=" + m_arrangement + " name=Drums");
    Stub("spool-dele object=" + m_clip + " class=clip parent=" + m_project);
    Stub("send-spool");
    ASSERT_TRUE(HostShows("pulled 0")) << HostOutput();
    EXPECT_EQ(HostLines(), (std::vector<std::string>{
                               "OnBeginDataNotifications 2",
                               "OnEndDataNotifications",
                               "OnCreateTrack " + track + " " + m_arrangement,
                               "pulled 1",
                               "OnDeleteClip " + m_clip + " " + m_project,
                               "read " + m_clip + " Riff",
                               "pulled 0",
                           }));
    EXPECT_FALSE(std::filesystem::exists(SpoolPath())) << SpoolPath();
    Mark();
    Host("get c name");
    EXPECT_TRUE(HostShows("throw CVsmLogicException 0x88140101")) << HostOutput();
}

// A project load: the project and everything under it arrive in one spool and
// the host hears of the project twice, plus once per rendering's media however
// many media records name it.
TEST_F(DataNotificationsEndToEnd, AProjectLoadIsAnnouncedAsOneProject) {
    LogOnAndEnterStudio();
    const std::string project = StubId(1);
    const std::string asset = StubId(2);
    const std::string rendering = StubId(3);
    Stub("spool-down class=project object=" + project + " name=Demo");
    Stub("spool-down class=asset object=" + asset + " parent=" + project + " name=Riff");
    Stub("spool-down class=rendering object=" + rendering + " parent=" + asset + " rend-class=1");
    for (int child = 0; child < 48; ++child)
        Stub("spool-down class=clip object=" + StubId(100 + child) + " parent=" + project);
    for (int copy = 0; copy < 2; ++copy)
        Stub("spool-dskm class=media object=" + StubId(4) + " parent=" + rendering +
             " file=riff.wav path=/nowhere/riff.wav cache=riff.vqs");
    Stub("send-spool load=1");
    ASSERT_TRUE(HostShows("pulled 0")) << HostOutput();
    EXPECT_EQ(HostLines(),
              (std::vector<std::string>{
                  "OnBeginDataNotifications 3",
                  "OnEndDataNotifications",
                  "OnCreateProjectStart " + project + " {00000000-0000-0000-0000-000000000000}",
                  "pulled 2",
                  "OnAssetMediaAvailable " + asset + " 1",
                  "pulled 1",
                  "OnCreateProjectComplete " + project + " {00000000-0000-0000-0000-000000000000}",
                  "pulled 0",
              }));
    Mark();
    Host("handle loaded " + project);
    Host("walk loaded clips");
    EXPECT_TRUE(HostShows("count loaded clips 48")) << HostOutput();
}

// Logged on but in no studio, the spool still changes the model; the host is
// told nothing.
TEST_F(DataNotificationsEndToEnd, OutsideAStudioASpoolIsAppliedAndNothingStaged) {
    Stub("send 401 name=ann user=7");
    ASSERT_TRUE(HostShows("OnLoggedOn")) << HostOutput();
    Host("notify-window");
    Mark();
    const std::string project = StubId(1);
    Stub("spool-down class=project object=" + project + " name=Alone");
    Stub("send-spool");
    ASSERT_TRUE(HostShows("OnEndDataNotifications")) << HostOutput();
    Host("pump 100");
    Host("handle alone " + project);
    Host("get alone name");
    EXPECT_EQ(HostLines(),
              (std::vector<std::string>{"OnBeginDataNotifications 0", "OnEndDataNotifications",
                                        "value alone name Alone"}));
    EXPECT_FALSE(std::filesystem::exists(SpoolPath()));
}

// A pull from inside a callback takes nothing; the message it used up comes
// again once the callback returned.
TEST_F(DataNotificationsEndToEnd, APullInsideACallbackDeliversNothing) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("hook OnCreateTrack reenter");
    Stub("spool-down class=track object=" + StubId(1) + " parent=" + m_arrangement);
    Stub("send-spool");
    ASSERT_TRUE(HostShows("pulled 0")) << HostOutput();
    Host("pump 200");
    EXPECT_EQ(HostLines(), (std::vector<std::string>{
                               "OnBeginDataNotifications 1",
                               "OnEndDataNotifications",
                               "OnCreateTrack " + StubId(1) + " " + m_arrangement,
                               "reenter 0",
                               "pulled 0",
                               "pulled 0",
                           }));
}

// Notifications wait for the window; naming it posts one message per pending
// notification.
TEST_F(DataNotificationsEndToEnd, AWindowNamedLaterHearsOfWhatIsPending) {
    Stub("send 401 name=ann user=7");
    ASSERT_TRUE(HostShows("OnLoggedOn")) << HostOutput();
    Stub("send 415 session-id=12 session-name=Take project-id=3 permission=3");
    ASSERT_TRUE(HostShows("OnSessionLoaded 12")) << HostOutput();
    Host("enable-post-receive");
    BuildProject();
    Stub("spool-down class=track object=" + StubId(1) + " parent=" + m_arrangement);
    Stub("spool-down class=track object=" + StubId(2) + " parent=" + m_arrangement);
    Stub("send-spool");
    ASSERT_TRUE(HostShows("OnEndDataNotifications")) << HostOutput();
    Host("pump 100");
    Host("pending");
    Host("notify-window");
    ASSERT_TRUE(HostShows("pulled 0")) << HostOutput();
    EXPECT_EQ(HostLines(), (std::vector<std::string>{
                               "OnBeginDataNotifications 2",
                               "OnEndDataNotifications",
                               "pending 2",
                               "done notify-window",
                               "OnCreateTrack " + StubId(1) + " " + m_arrangement,
                               "pulled 1",
                               "OnCreateTrack " + StubId(2) + " " + m_arrangement,
                               "pulled 0",
                           }));
}

namespace {

// How the deletions of one spool are consumed.
struct DeletionCase {
    const char* name;
    // The host's hook of OnDeleteClip, empty for none.
    const char* hook;
    // What happens while the deletions are pending, before the window is
    // named: a stub line, a host line, or nothing.
    const char* stubLine;
    const char* hostLine;
    // The clips (of three) the spool deletes, and those left afterwards.
    std::vector<int> deleted;
    std::vector<int> left;
    // The OnDeleteClip lines the host writes.
    int callbacks;
};

void PrintTo(const DeletionCase& test, std::ostream* out) {
    *out << test.name;
}

class DeletionPairing : public DataNotificationsEndToEnd,
                        public ::testing::WithParamInterface<DeletionCase> {};

} // namespace

// Each deletion settles the change queued for its own object, however it is
// consumed: the other clips stay.
TEST_P(DeletionPairing, EachRecordDestroysItsOwnObjectOnly) {
    const DeletionCase& test = GetParam();
    // Deletions that must wait for the action find no window yet.
    const bool waits = *test.stubLine || *test.hostLine;
    LogOnAndEnterStudio(!waits);
    BuildProject();
    const std::vector<std::string> clips = {m_clip,
                                            Word(HostAnswer("new clip c1 p", "new clip"), 3),
                                            Word(HostAnswer("new clip c2 p", "new clip"), 3)};
    if (*test.hook)
        Host(std::string("hook OnDeleteClip ") + test.hook);
    for (int index : test.deleted)
        Stub("spool-dele class=clip object=" + clips[index] + " parent=" + m_project);
    Stub("send-spool");
    ASSERT_TRUE(HostShows("OnEndDataNotifications")) << HostOutput();
    if (*test.stubLine) {
        Stub(test.stubLine);
        ASSERT_TRUE(HostShows("OnLoggedOff")) << HostOutput();
    }
    if (*test.hostLine)
        Host(test.hostLine);
    if (waits)
        Host("notify-window");
    Host("pump 300");
    const std::vector<std::string> lines = HostLines();
    const auto count = [&lines](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&prefix](const std::string& line) {
            return line.rfind(prefix, 0) == 0;
        });
    };
    EXPECT_EQ(count("OnDeleteClip "), test.callbacks) << HostOutput();
    if (!waits) {
        EXPECT_EQ(count("pulled "), static_cast<long>(test.deleted.size())) << HostOutput();
    }
    for (int index = 0; index < static_cast<int>(clips.size()); ++index) {
        const bool left = std::find(test.left.begin(), test.left.end(), index) != test.left.end();
        Mark();
        Host("get " + clips[index] + " class");
        EXPECT_EQ(HostLinesHold(" class clip"), left) << index << "\n" << HostOutput();
        Host("forget " + clips[index]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Consumed, DeletionPairing,
    // The user's log-off (it names no reason) and leaving the studio drop
    // the whole project: the deletions only settle their changes.
    ::testing::Values(DeletionCase{"TwoOfThree", "", "", "", {0, 2}, {1}, 2},
                      DeletionCase{"ThrowingCallback", "throw", "", "", {0, 2}, {1}, 2},
                      DeletionCase{"LoggedOff", "", "send 402", "", {1, 2}, {}, 0},
                      DeletionCase{
                          "ClearedPending", "", "", "disable-post-receive", {0, 1}, {}, 0}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });

// A record the reader refuses ends the spool: what came before it is applied
// and announced, nothing after it, the host hears that the change did not
// arrive whole, and the file is gone.
TEST_F(DataNotificationsEndToEnd, ABadTagInTheMiddleKeepsWhatCameBefore) {
    LogOnAndEnterStudio();
    BuildProject();
    Stub("spool-down class=track object=" + StubId(1) + " parent=" + m_arrangement);
    // "XXXX" and a length: no tag of a spool.
    Stub("spool-raw bytes=5858585800000000");
    Stub("spool-down class=track object=" + StubId(2) + " parent=" + m_arrangement);
    Stub("send-spool");
    ASSERT_TRUE(HostShows("pulled 0")) << HostOutput();
    Host("walk a tracks");
    EXPECT_EQ(HostLines(), (std::vector<std::string>{
                               "OnBeginDataNotifications 1",
                               "OnEndDataNotifications",
                               "OnSessionDownloadFailed 0x88140102",
                               "OnCreateTrack " + StubId(1) + " " + m_arrangement,
                               "pulled 0",
                               "walk a tracks " + StubId(1),
                               "count a tracks 1",
                           }));
    EXPECT_FALSE(std::filesystem::exists(SpoolPath()));
}

// Records that would make a foreign object, a cycle or a second project are
// refused one by one; the records between them still count.
TEST_F(DataNotificationsEndToEnd, HostileRecordsMakeNothing) {
    LogOnAndEnterStudio();
    BuildProject();
    const std::string track = Word(HostAnswer("new track t a", "new track"), 3);
    // A command's class id as an object's.
    Stub("spool-down class={5A7D7004-3C4E-11d3-950A-00A0C936B295} object=" + StubId(1) +
         " parent=" + m_project);
    // The arrangement under its own track.
    Stub("spool-down class=arrangement object=" + m_arrangement + " parent=" + track +
         " name=Looped");
    // A new arrangement under a clip, which holds none.
    Stub("spool-down class=arrangement object=" + StubId(2) + " parent=" + m_clip);
    // A second project outside a project load.
    Stub("spool-down class=project object=" + StubId(3) + " name=Other");
    Stub("spool-down class=clip object=" + StubId(4) + " parent=" + m_project + " name=Fine");
    Stub("send-spool");
    ASSERT_TRUE(HostShows("OnEndDataNotifications")) << HostOutput();
    Host("pump 300");
    Mark();
    Host("state");
    Host("get a parent");
    Host("get " + StubId(1) + " class");
    Host("get " + StubId(2) + " class");
    Host("get " + StubId(3) + " class");
    Host("get " + StubId(4) + " name");
    Host("walk p arrangements");
    EXPECT_EQ(HostLines(),
              (std::vector<std::string>{
                  "state logged-on=1 in-studio=1 posting=0 "
                  "studio-project={00000000-0000-0000-0000-000000000000} local-project=" +
                      m_project + " session=12",
                  "value a parent " + m_project,
                  "throw CVsmLogicException 0x88140101",
                  "throw CVsmLogicException 0x88140101",
                  "throw CVsmLogicException 0x88140101",
                  "value " + StubId(4) + " name Fine",
                  "walk p arrangements " + m_arrangement,
                  "count p arrangements 1",
              }));
    EXPECT_FALSE(std::filesystem::exists(SpoolPath()));
}

// A host that shuts down when its project goes: it deletes the services
// inside OnDeleteProject. The pull returns, nothing else reaches the host, the
// control application closes and the host runs on.
TEST_F(DataNotificationsEndToEnd, AHostMayDeleteTheServicesInOnDeleteProject) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("hook OnDeleteProject delete");
    Stub("spool-dele object=" + m_project +
         " class=project parent={00000000-0000-0000-0000-000000000000}");
    Stub("spool-down object=" + StubId(3) + " class=clip parent=" + m_project + " name=Late");
    Stub("send-spool");
    ASSERT_TRUE(HostShows("pulled 0")) << HostOutput();
    EXPECT_EQ(HostLines(),
              (std::vector<std::string>{
                  "OnBeginDataNotifications 2",
                  "OnEndDataNotifications",
                  "OnDeleteProject " + m_project + " {00000000-0000-0000-0000-000000000000}",
                  "deleted in OnDeleteProject",
                  "pulled 0",
              }))
        << HostOutput();
    EXPECT_TRUE(StubShows("exit 0")) << StubRecord();
    Host("pump 200");
    EXPECT_EQ(HostOutput().find("OnCreateClip"), std::string::npos) << HostOutput();
}
