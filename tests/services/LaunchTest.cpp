// Starting the control application: the version check comes first, then the
// executable from the preferences or the host's chooser.
#include "commands/DataNotificationCmd.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "foundation/Preferences.h"
#include "platform/UserFolders.h"
#include "platform/window/MessageLoop.h"
#include "services/ControlFileChooser.h"
#include "tests/services/FacadeFixture.h"
#include "tests/services/RecordingNotifications.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Shared by a test, the fixture and Choose through the chooser's context pointer: the test sets
// the answer and reads how often it was asked.
struct ChooserState {
    int asked = 0;
    std::string answer;
};

// Returns 1 with the path written, or 0 for no choice. The count rises before the answer is
// judged, so a refused question counts too. A path must leave room for its terminating zero: the 9
// characters of "/bin/true" need a capacity of at least 10.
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
        // A path left in the preferences could be launched without asking, which would upset the
        // counts of questions.
        GetPreferences()->DeleteValue("VesmarControl", "ExePath");
        SetControlFileChooser(&Choose, &m_chooser);
    }
    void TearDown() override {
        // The chooser is registered outside the fixture and holds a pointer to m_chooser, so it is
        // taken back before the fixture is destroyed.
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
    // The version is refused before a program is looked for: no question was asked and no path
    // stored, although the chooser had a usable answer ready.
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
    // The stored path names an existing file without execute permission, so it does not count
    // either and each launch below goes on to ask the chooser.
    GetPreferences()->SetString("VesmarControl", "ExePath", plain);
    // In turn: no choice, a relative path, a folder, a missing file and a file that cannot be
    // executed. c_str() keeps the list's elements of one type, which the loop needs to deduce it.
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
    // The child ends at once, which yields a process id that belonged to a real program and no
    // longer does. The spool names below begin with that id.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    // Until it is collected, an ended child still exists as a zombie and its id would still look
    // alive.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string folder = vsm::platform::privateTempFolder() + "/";
    const std::string owned = folder + std::to_string(ended) + "-download.vxsf";
    const std::string left = folder + std::to_string(ended) + "-left.vxsf";
    vsm::test::writeFile(owned, "changes");
    vsm::test::writeFile(left, "changes");
    // The pause comes before the command is queued, so that the command is still waiting when the
    // launch clears spools. Both files carry the same ended id; only the queued command tells them
    // apart.
    m_services->SetPauseNotificationsMode();
    m_services->SetPaused(true);
    m_services->QueueCommand(new CDataNotificationCmd(owned, false));

    m_chooser.answer = "/bin/true";
    m_services->LaunchVesmarControl();
    EXPECT_TRUE(CPersistentFile::FileExists(owned)) << "the queued command's spool went";
    EXPECT_FALSE(CPersistentFile::FileExists(left));
}

// A control application that ends before it registers (its start failed, or
// it crashed) never answers the logon the host launched it for: the host
// hears the failure with its reason rather than wait for ever, once, and only
// for the latest launch.
TEST_F(Launch, AControlApplicationEndedBeforeItRegisteredFailsTheAwaitedLogon) {
    vsm::test::RecordingNotifications host;
    m_services->SetNotifications(&host);
    m_services->SetLoggedOn(false);
    // Counts the calls that start with the text; it reads the host's live list, so clearing that
    // list restarts the count.
    const auto loggedOff = [&host] {
        return std::count_if(host.calls.begin(), host.calls.end(), [](const std::string& call) {
            return call.rfind("OnLoggedOff Vesmar Control ended", 0) == 0;
        });
    };
    // The notification arrives through this thread's message loop, so waiting has to dispatch
    // messages as well.
    const auto pumpUntil = [](const std::function<bool()>& condition) {
        return vsm::test::Eventually(condition, 10000,
                                     [] { vsm::platform::dispatchPendingMessages(); });
    };
    struct Case {
        const char* program;
        const char* script; // written to the program's file when set
    };
    vsm::test::TempFolder folder;
    const Case cases[] = {
        {"/bin/false", nullptr},
        // Killed by a signal at its start.
        {"crash", "#!/bin/sh\nkill -SEGV $$\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::string program = c.program;
        if (c.script) {
            program = folder.file(c.program);
            vsm::test::writeFile(program, c.script);
            // Without the execute permission the launch itself would be refused, as in the test of
            // paths above.
            ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
        }
        GetPreferences()->SetString("VesmarControl", "ExePath", program);
        host.calls.clear();
        m_services->LaunchVesmarControl();
        EXPECT_TRUE(pumpUntil([&] { return loggedOff() == 1; }))
            << ::testing::PrintToString(host.calls);
        EXPECT_EQ(vsm::test::TakeCopiedText(m_services->GetLastErrorTextCopy()),
                  "Vesmar Control ended before it was ready.");
    }

    // Two launches in a row: the first one's end is no answer to the second.
    const auto startedAs = [&](const std::string& name, const std::string& then) {
        // The script writes its own process id beside itself. "exec" keeps that id for the program
        // that replaces the shell, so killing the second id ends the sleep itself.
        const std::string path = folder.file(name);
        vsm::test::writeFile(path, "#!/bin/sh\necho $$ > " + path + ".pid\n" + then + "\n");
        // EXPECT, since ASSERT returns without a value and this lambda returns a number.
        EXPECT_EQ(::chmod(path.c_str(), 0700), 0);
        GetPreferences()->SetString("VesmarControl", "ExePath", path);
        m_services->LaunchVesmarControl();
        std::string pid;
        EXPECT_TRUE(vsm::test::Eventually([&] {
            if (::access((path + ".pid").c_str(), F_OK) != 0)
                return false;
            pid = vsm::test::readFile(path + ".pid");
            // The file exists before its text does; the closing newline shows that the whole
            // number was written.
            return !pid.empty() && pid.back() == '\n';
        }));
        return std::stoi(pid);
    };
    host.calls.clear();
    const int first = startedAs("first", "exit 0");
    const int second = startedAs("second", "exec sleep 30");
    // An ended process keeps its /proc entry until its parent collects it, so the entry's going
    // shows that the first end was noticed.
    ASSERT_TRUE(
        pumpUntil([&] { return ::access(("/proc/" + std::to_string(first)).c_str(), F_OK) != 0; }));
    // Gives a wrongly sent notification the chance to arrive before its absence is checked.
    for (int round = 0; round < 20; ++round)
        vsm::platform::dispatchPendingMessages();
    EXPECT_EQ(loggedOff(), 0) << ::testing::PrintToString(host.calls);
    // The second launch is still awaited, so its end must be reported, exactly once.
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    EXPECT_TRUE(pumpUntil([&] { return loggedOff() == 1; }))
        << ::testing::PrintToString(host.calls);

    // Logged on meanwhile: the program's end is no failed logon.
    GetPreferences()->SetString("VesmarControl", "ExePath", "/bin/false");
    host.calls.clear();
    m_services->LaunchVesmarControl();
    // Set before any message is dispatched here, so the program's end is handled with the logon
    // already done.
    m_services->SetLoggedOn(true);
    for (int round = 0; round < 50; ++round)
        vsm::platform::dispatchPendingMessages();
    EXPECT_EQ(loggedOff(), 0) << ::testing::PrintToString(host.calls);
}
