// Changes of other users reaching the host: the stub writes a download spool
// and sends 400, the library applies it and the host pulls one notification
// per message from its window.
#include "tests/tools/HostAndStub.h"

#include "tools/script/ScriptLine.h"

#include <filesystem>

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

    static std::string Word(const std::string& line, size_t index) {
        const auto words = vsm::tools::SplitWords(line);
        return index < words.size() ? words[index] : std::string();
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
