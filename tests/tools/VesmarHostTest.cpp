// The stand-in host launches the stand-in control application through the
// library: the executable is asked for once and remembered, the program gets
// its argument vector, and deleting the services closes it and nothing else.
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

using vsm::test::ProgramProcess;
using vsm::test::readFile;
using vsm::test::WaitForText;

// Percent-encoding keeps the prompt one word of the host's output, with each space as %20. The
// tests look for this line both to prove the user was asked and, by its first word, that nobody
// was.
const std::string kChooserLine =
    "chooser " + vsm::tools::PercentEncode("Please browse to the location of Vesmar Control");

// Each test gets a new fixture and so new folders: a choice stored by one test is not there for
// the next, while several hosts started within one test share it.
class VesmarHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The control application's copy, which the user "picks" and which a
        // test may delete.
        m_executable = m_home.file("VesmarControl");
        std::filesystem::copy_file(VSM_CONTROL_STUB_PATH, m_executable);
        // The library starts this copy as a program, so its owner must be able to execute it,
        // whatever mode the copy came with.
        std::filesystem::permissions(m_executable, std::filesystem::perms::owner_all);
    }

    // Host and control application share a home of their own.
    std::map<std::string, std::string>
    Environment(const std::string& record, const std::string& title = "VesmarControl") const {
        // The home stays the same for every process of a test, which lets a later host find the
        // stored choice. The record differs by name, so each launch is judged by its own file.
        return {{"VESMAR_HOME", m_home.path()},
                {"VESMAR_CONTROL_STUB_RECORD", m_folder.file(record)},
                {"VESMAR_CONTROL_STUB_TITLE", title},
                {"VESMAR_CONTROL_STUB_TIMEOUT", "15000"}};
    }

    // The host serves the library's window only while its loop runs: it pumps
    // until the file holds the text.
    bool PumpUntil(ProgramProcess& host, const std::string& file, const std::string& text) {
        // Each round waits up to 100 ms for the text, so 200 rounds give up after about 20
        // seconds. Waiting without the pump lines could stall, as the control application may need
        // an answer from the library's window.
        for (int round = 0; round < 200; ++round) {
            host.WriteLine("pump 100");
            if (WaitForText(m_folder.file(file), text, std::chrono::milliseconds(100)))
                return true;
        }
        return false;
    }

    ProgramProcess StartHost(const std::string& output, const std::string& record,
                             const std::string& title = "VesmarControl") {
        return ProgramProcess(VSM_HOST_PATH, {"vesmar-host", "-", m_folder.file(output)},
                              Environment(record, title));
    }

    // A test's processes are locals of its body, so they are destroyed before these two folders.
    vsm::test::TempFolder m_home;
    vsm::test::TempFolder m_folder;
    std::string m_executable;
};

} // namespace

TEST_F(VesmarHost, TheChosenExecutableIsStartedWithItsVectorAndClosedAlone) {
    // Another program's window of the same title, which must stay open.
    ProgramProcess other(VSM_CONTROL_STUB_PATH, {"VesmarControl"}, Environment("other"));
    // Its window has to be there before the host launches and closes anything, or leaving it alone
    // would prove nothing.
    ASSERT_TRUE(WaitForText(m_folder.file("other"), "ready"));

    ProgramProcess host = StartHost("host", "control");
    host.WriteLine("create 4 2.0");
    // The answer to the chooser is set before the launch that asks for it.
    host.WriteLine("chooser " + vsm::tools::PercentEncode(m_executable));
    host.WriteLine("launch");
    ASSERT_TRUE(WaitForText(m_folder.file("host"), "launched")) << readFile(m_folder.file("host"));
    ASSERT_TRUE(PumpUntil(host, "control", "ready"));
    host.WriteLine("delete");
    EXPECT_TRUE(PumpUntil(host, "control", "exit 0"));
    // The close directly before the exit shows that the program ended because its window was told
    // to.
    EXPECT_NE(readFile(m_folder.file("control")).find("close\nexit 0"), std::string::npos);
    host.WriteLine("quit");
    EXPECT_EQ(host.Wait(), 0);

    const std::string output = readFile(m_folder.file("host"));
    EXPECT_NE(output.find(kChooserLine), std::string::npos) << output;
    const std::string record = readFile(m_folder.file("control"));
    const std::string vector = "arg VesmarControl\narg -umaWnd\narg ";
    // The fourth argument is a window handle that differs from run to run, so the fixed text stops
    // before it and the number is read up to the line's end.
    const size_t start = record.find(vector);
    ASSERT_NE(start, std::string::npos) << record;
    const size_t window = start + vector.size();
    const size_t windowEnd = record.find('\n', window);
    EXPECT_GT(std::stoll(record.substr(window, windowEnd - window)), 0);
    // Everything up to "ready" is compared, so an extra argument fails too. The 2.0 given to
    // "create" comes back as 3PA2.0, and the line breaks within the argument are recorded as
    // %0d%0a.
    EXPECT_EQ(record.substr(windowEnd + 1, record.find("ready") - windowEnd - 1),
              "arg -vendorId\n"
              "arg {5eed0051-0000-7e57-0000-000000000001}\n"
              "arg -vendorVersion\n"
              "arg 3PA2.0%0d%0aSDK2.7.511.0%0d%0aAPI2.7.511.0\n");
    EXPECT_EQ(readFile(m_folder.file("other")).find("close"), std::string::npos)
        << "another program's window is left alone";
}

TEST_F(VesmarHost, TheStoredExecutableIsUsedWhileItExists) {
    // The first launch stores the choice.
    {
        ProgramProcess host = StartHost("first", "control1");
        host.WriteLine("create 1");
        host.WriteLine("chooser " + vsm::tools::PercentEncode(m_executable));
        host.WriteLine("launch");
        ASSERT_TRUE(PumpUntil(host, "control1", "ready"));
        host.WriteLine("delete");
        EXPECT_TRUE(PumpUntil(host, "control1", "exit 0"));
        host.WriteLine("quit");
        EXPECT_EQ(host.Wait(), 0);
    }
    // The next asks nothing.
    {
        ProgramProcess host = StartHost("second", "control2");
        host.WriteLine("create 2");
        // Were the user asked after all, this cancel would make the launch fail instead of quietly
        // choosing again.
        host.WriteLine("chooser cancel");
        host.WriteLine("launch");
        ASSERT_TRUE(PumpUntil(host, "control2", "ready"));
        host.WriteLine("delete");
        EXPECT_TRUE(PumpUntil(host, "control2", "exit 0"));
        host.WriteLine("quit");
        EXPECT_EQ(host.Wait(), 0);
        EXPECT_EQ(readFile(m_folder.file("second")).find("chooser "), std::string::npos);
    }
    // Once the stored file is gone the user is asked again; a cancel fails.
    std::remove(m_executable.c_str());
    {
        ProgramProcess host = StartHost("third", "control3");
        host.WriteLine("create 3");
        host.WriteLine("chooser cancel");
        host.WriteLine("launch");
        host.WriteLine("delete");
        host.WriteLine("quit");
        EXPECT_EQ(host.Wait(), 0);
        const std::string output = readFile(m_folder.file("third"));
        // Matching both lines as one text proves that the failure follows the question directly.
        EXPECT_NE(output.find(kChooserLine + "\nthrow CVsmFatalException 0x84140110\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("launched"), std::string::npos);
    }
}

TEST_F(VesmarHost, BeforeLogOnTheConnectDialogIsClosed) {
    // Only the window title differs from the first test: the library has to find and close the
    // program under this one as well.
    ProgramProcess host = StartHost("host", "control", "Connect to Vesmar Network");
    host.WriteLine("create 1");
    host.WriteLine("chooser " + vsm::tools::PercentEncode(m_executable));
    host.WriteLine("launch");
    ASSERT_TRUE(PumpUntil(host, "control", "ready"));
    host.WriteLine("delete");
    EXPECT_TRUE(PumpUntil(host, "control", "exit 0"));
    EXPECT_NE(readFile(m_folder.file("control")).find("close\nexit 0"), std::string::npos);
    host.WriteLine("quit");
    EXPECT_EQ(host.Wait(), 0);
}
