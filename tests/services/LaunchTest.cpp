// Starting the control application: the version check comes first, then the
// executable from the preferences or the host's chooser.
#include "commands/DataNotificationCmd.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "foundation/Preferences.h"
#include "platform/UserFolders.h"
#include "services/ControlFileChooser.h"
#include "tests/services/FacadeFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChooserState {
    int asked = 0;
    std::string answer;
};

int Choose(void* context, const char*, char* path, uint32_t capacity) {
    auto* state = static_cast<ChooserState*>(context);
    ++state->asked;
    if (state->answer.empty() || state->answer.size() >= capacity)
        return 0;
    std::memcpy(path, state->answer.c_str(), state->answer.size() + 1);
    return 1;
}

class Launch : public vsm::test::FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        GetPreferences()->DeleteValue("VesmarControl", "ExePath");
        SetControlFileChooser(&Choose, &m_chooser);
    }
    void TearDown() override {
        SetControlFileChooser(nullptr, nullptr);
        FacadeTest::TearDown();
    }
    std::string StoredPath() { return GetPreferences()->GetString("VesmarControl", "ExePath", ""); }

    ChooserState m_chooser;
};

} // namespace

TEST_F(Launch, AnIncompatibleInterfaceVersionStartsNothing) {
    m_chooser.answer = "/bin/true";
    for (const char* sdk : {"3.7.511.0", "2.7.511.1", "", "2.7"}) {
        EXPECT_EQ(vsm::test::ThrownCode([&] { m_services->Initialize(CVesmarId(), "1.0", sdk); }),
                  VSM_E_INCOMPATIBLE_VERSION)
            << sdk;
    }
    EXPECT_EQ(m_chooser.asked, 0);
    EXPECT_EQ(StoredPath(), "");

    EXPECT_EQ(vsm::test::ThrownCode([&] { m_services->Initialize(CVesmarId(), "1.0", "2.8.0.0"); }),
              0);
    EXPECT_EQ(m_chooser.asked, 1);
    EXPECT_EQ(StoredPath(), "/bin/true");
}

TEST_F(Launch, OnlyAnAbsolutePathToAnExecutableFileCounts) {
    vsm::test::TempFolder folder;
    const std::string plain = folder.file("plain");
    vsm::test::writeFile(plain, "not a program");
    GetPreferences()->SetString("VesmarControl", "ExePath", plain);
    for (const std::string answer :
         {"", "bin/true", "/etc", "/nonexistent/program", plain.c_str()}) {
        m_chooser.answer = answer;
        EXPECT_EQ(vsm::test::ThrownCode([&] { m_services->LaunchVesmarControl(); }),
                  VSM_E_LAUNCH_FAILED)
            << answer;
    }
    EXPECT_EQ(m_chooser.asked, 5);
    EXPECT_EQ(StoredPath(), plain) << "a refused choice is not stored";

    SetControlFileChooser(nullptr, nullptr);
    EXPECT_EQ(vsm::test::ThrownCode([&] { m_services->LaunchVesmarControl(); }),
              VSM_E_LAUNCH_FAILED);
}

// A launch removes the spools killed programs left, but never one a queued
// command still owns: the changes a lost control application downloaded wait
// for the host, held here by its pause.
TEST_F(Launch, TheSpoolAQueuedCommandOwnsOutlivesItsMakersEnd) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string folder = vsm::platform::privateTempFolder() + "/";
    const std::string owned = folder + std::to_string(ended) + "-download.vxsf";
    const std::string left = folder + std::to_string(ended) + "-left.vxsf";
    vsm::test::writeFile(owned, "changes");
    vsm::test::writeFile(left, "changes");
    m_services->SetPauseNotificationsMode();
    m_services->SetPaused(true);
    m_services->QueueCommand(new CDataNotificationCmd(owned, false));

    m_chooser.answer = "/bin/true";
    m_services->LaunchVesmarControl();
    EXPECT_TRUE(CPersistentFile::FileExists(owned)) << "the queued command's spool went";
    EXPECT_FALSE(CPersistentFile::FileExists(left));
}
