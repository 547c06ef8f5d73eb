// The delivery without windows: the command line answers the wizard, the
// folder and the questions; the status window is lines that never hold a key;
// an ended delivery ends the program once.
#include "shell/HeadlessDelivery.h"

#include "delivery/controller/DeliveryGlueyWin.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "delivery/state/DeliveryKeys.h"
#include "delivery/state/StateFile.h"
#include "platform/UniqueFd.h"
#include "progress/ProgressHandler.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessOutput.h"
#include "tests/delivery/controller/DeliveryControllerFakes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

namespace {

using vsm::shell::HeadlessDeliveryOptions;
using vsm::shell::HeadlessDeliveryUi;
using vsm::shell::HeadlessOutput;

// Puts the program name in front, because the parser does not count the first element as a
// parameter. The tests then list only the switches they are about.
HeadlessDeliveryOptions Parse(const std::vector<std::string>& arguments) {
    std::vector<std::string> line{"VesmarControl"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return HeadlessDeliveryOptions::FromCommandLine(CCommandLineInfoEx::Parse(line));
}

// Sends the output to a file in a temporary folder, so that a test can read back what was shown,
// and counts the requests to end the program instead of ending it.
class HeadlessDelivery : public ::testing::Test {
protected:
    HeadlessDelivery()
        : m_file(::open(m_folder.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
          m_output(m_file.get()) {}

    // Each object made here writes to the same output and raises the same counter, so the quits of
    // several of them add up in one test.
    std::unique_ptr<HeadlessDeliveryUi> Make(const std::vector<std::string>& arguments) {
        return std::make_unique<HeadlessDeliveryUi>(m_output, Parse(arguments),
                                                    [this] { ++m_quits; });
    }
    // Gives the whole output since the test began, not just what is new, so a search can also hit
    // lines from an earlier step.
    std::string Lines() const { return vsm::test::readFile(m_folder.file("out")); }

    // The order of these members matters: the file is opened inside the folder and the output
    // writes to the file's descriptor, so each must be built after the one it uses and destroyed
    // before it.
    vsm::test::TempFolder m_folder;
    vsm::platform::UniqueFd m_file;
    HeadlessOutput m_output;
    int m_quits = 0;
};

TEST_F(HeadlessDelivery, CommandLineNamesWhatTheWindowsWouldAsk) {
    const HeadlessDeliveryOptions options =
        Parse({"-deliverySource", "/a/Song", "-deliveryRecipients", "/a/to", "-keyInEmail",
               "-summaryFolder", "/a/keys", "-downloadFolder", "/dl", "-autoResume"});
    EXPECT_EQ(options.source, "/a/Song");
    EXPECT_EQ(options.recipientsFile, "/a/to");
    // This flag counts by its presence: "-summaryFolder" follows it directly, so it has no value
    // of its own.
    EXPECT_TRUE(options.keyInEmail);
    EXPECT_EQ(options.summaryFolder, "/a/keys");
    EXPECT_EQ(options.downloadFolder, "/dl");
    EXPECT_TRUE(options.autoResume);
    // A flag without its value names nothing.
    EXPECT_TRUE(Parse({"-deliverySource"}).source.empty());
    EXPECT_FALSE(Parse({}).autoResume);
}

TEST_F(HeadlessDelivery, AnswersComeFromTheLineOrAreThoseOfAUserClosingTheBox) {
    auto ui = Make({"-downloadFolder", m_folder.path(), "-summaryFolder", "/keys"});
    // The folder exists, so it passes the check that refuses a missing folder or a plain file.
    EXPECT_EQ(ui->ChooseFolder("t"), m_folder.path());
    // The suggested file name is appended to the folder from the command line: "/keys" and "Song
    // Summary.txt" give "/keys/Song Summary.txt".
    EXPECT_EQ(ui->ChooseSummaryFile("Song Summary.txt"), "/keys/Song Summary.txt");
    // Saving is agreed to because a summary folder was named; the bare command line below declines
    // it.
    EXPECT_TRUE(ui->ShowKeyWarning({}).save);
    EXPECT_FALSE(ui->AskOkCancel("There is not enough disk space"));
    EXPECT_FALSE(ui->AskYesNo("Would you like to resume?", "Resume Previous Delivery Operation?"));
    // With "-autoResume" the yes/no question that was just declined is answered yes.
    EXPECT_TRUE(Make({"-autoResume"})->AskYesNo("resume?", "Resume Previous Delivery Operation?"));

    auto bare = Make({});
    EXPECT_FALSE(bare->ChooseFolder("t"));
    EXPECT_FALSE(bare->ChooseSummaryFile("x"));
    EXPECT_FALSE(bare->ShowKeyWarning({}).save);
}

TEST_F(HeadlessDelivery, ADownloadFolderThatCannotTakeTheDeliveryIsRefusedWithItsReason) {
    vsm::test::writeFile(m_folder.file("a-file"), "x");
    const struct {
        std::string folder;
        const char* reason;
    } cases[] = {{m_folder.file("nowhere"), "cannot be used: No such file or directory"},
                 {m_folder.file("a-file"), "is not a folder"}};
    for (const auto& refused : cases) {
        // The exit status is shared by the whole process. Without this reset the second case could
        // pass on the status the first one left behind.
        vsm::shell::ResetExitStatus();
        EXPECT_FALSE(Make({"-downloadFolder", refused.folder})->ChooseFolder("t"));
        // The output still holds the error of the case before, so the folder's name is part of the
        // searched text and ties the line to this case.
        EXPECT_NE(
            Lines().find("error: the download folder \"" + refused.folder + "\" " + refused.reason),
            std::string::npos)
            << Lines();
        // The 0 handed in is what the program would otherwise return; the recorded refusal takes
        // its place.
        EXPECT_EQ(vsm::shell::FinalExitStatus(0), 2);
    }
    // Without room nobody picks another folder: the receive ends.
    vsm::shell::ResetExitStatus();
    EXPECT_FALSE(Make({})->AskForAnotherFolder("There is not enough disk space", "/dl/"));
    EXPECT_NE(Lines().find("error: There is not enough disk space in /dl/"), std::string::npos);
    EXPECT_EQ(vsm::shell::FinalExitStatus(0), 4);
    vsm::shell::ResetExitStatus();
}

TEST_F(HeadlessDelivery, StatusShowsEachTextOnceAndTheEndQuitsOnce) {
    auto ui = Make({});
    IDelivStatusWindow* window = ui->CreateStatusWindow();
    // The details text carries the delivery key, which must not reach the output. The comparison
    // of the complete output below would fail if it did.
    window->SetDetailsText("Key:    secretkey-text");
    window->SetStatusText("Sending");
    window->SetStatusText("Sending");
    window->SetStatusText("Delivery received successfully.");
    // "Close" as the pause text marks the end of the delivery and asks for the quit; the repeated
    // call must not ask again.
    window->SetPauseText("Close");
    window->SetPauseText("Close");
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(Lines(), "VesmarControl: delivery: Sending\n"
                       "VesmarControl: delivery: Delivery received successfully.\n");
    // A failed logon asks for a quit too, but this object has already asked for one, so the count
    // stays at 1.
    ui->ShowLogonFailed("Invalid ticket or delivery no longer exists");
    EXPECT_EQ(m_quits, 1);
}

TEST_F(HeadlessDelivery, LogonFailureAndConnectDialogEndTheProgram) {
    // Two separate objects, each with its own single quit, hence a count of 2.
    Make({})->ShowLogonFailed("Invalid ticket or delivery no longer exists");
    Make({})->ShowLoginDialog(0);
    EXPECT_EQ(m_quits, 2);
    EXPECT_NE(Lines().find("logon failed: Invalid ticket or delivery no longer exists"),
              std::string::npos);
}

// SIGTERM while an interrupted receive resumes, before its delivery's details
// came: the server had it already, so the close's log-off keeps its state
// file for the next start, as it does once the status lines run.
TEST_F(HeadlessDelivery, ASignalDuringAResumedReceiveKeepsItsStateFile) {
    vsm::shell::ResetExitStatus();
    vsm::test::delivery::RecordingFacade facade;
    // The facade is installed globally but lives in this function, so it is taken out again at the
    // end. The inner block makes sure that the controller and the interface it refers to are gone
    // by then.
    SetServerCommunication(&facade);
    {
        auto ui = Make({"-autoResume"});
        CDeliveryGlueyWin gluey(*ui, [](const std::string&) { return uint64_t{1} << 30; });
        DeliveryRecipientMap recipients{{"bob@b.example", ""}};
        CDeliveryKeys keys;
        ASSERT_TRUE(keys.MakeDeliveryKeys(recipients));
        // The recipient went in with an empty value and MakeDeliveryKeys filled it, so the key can
        // be read only after that call.
        const std::string key = recipients.begin()->second;
        const std::string folder = m_folder.file("Song");
        // Saved before the receive starts, so the file stands as an interrupted receive would have
        // left it, with the same key and folder as the start below.
        ASSERT_TRUE(SaveReceiveState({key, folder}));
        gluey.ReceiveByKey(DeliveryReceiveStart{key, folder, true});
        // What the logon's first step shows.
        ui->ShowConnecting();
        facade.loggedOn = true;

        // The signal comes first and the log-off second, as in a real close: the first reports
        // that the delivery is kept, and the second must then leave the state file alone.
        ui->OnTerminationSignal("Terminated");
        gluey.Logoff(false);
        std::string bytes;
        DeliveryReceiveState kept;
        // Reading, decoding and comparing the key are chained, so a missing file, a damaged one
        // and one for another delivery all fail here.
        EXPECT_TRUE(ReadStateFile(bytes) && DecodeReceiveState(bytes, kept) && kept.key == key);
        EXPECT_NE(Lines().find("error: Terminated: the delivery stops here; it is kept"),
                  std::string::npos)
            << Lines();
        EXPECT_EQ(vsm::shell::FinalExitStatus(0), 4);
    }
    // The state file is reached without naming a path, so it is not tied to this test's folder and
    // has to be removed by hand, or a later test could find it.
    DeleteStateFile();
    SetServerCommunication(nullptr);
    CProgressHandler::DeleteInstance();
    vsm::shell::ResetExitStatus();
}

} // namespace
