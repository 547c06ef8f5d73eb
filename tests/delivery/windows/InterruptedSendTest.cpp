// A send that does not end normally, through the delivery status window and
// the delivery's boxes: a copy of the program killed in the middle of its
// upload leaves its state file, and the next start offers to resume in a box;
// a send cancelled on the status window asks first, then ends its session and
// removes the state file. The program runs in this process against the
// stand-in server; everything but the status window and the boxes is answered
// as the program without windows answers it.
#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "delivery/state/StateFile.h"
#include "delivery/windows/DelivStatusWindowWin.h"
#include "foundation/TempFolder.h"
#include "foundation/VsmFileLocator.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "shell/HeadlessOutput.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/WindowedDeliveryUi.h"
#include "tests/delivery/windows/DeliveryFrontEndHarness.h"
#include "tests/support/DevServer.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace pui = vsm::platform::ui;
using vsm::test::PumpUntil;

constexpr int kCancelButton = 1043;
constexpr char kSent[] = "Delivery sent successfully.";

// The program without windows, but for the status window and the Yes/No
// boxes, which are the windowed program's own.
class StatusWindowUi final : public vsm::test::ForwardingDeliveryUi {
public:
    explicit StatusWindowUi(IDeliveryUi& others)
        : ForwardingDeliveryUi(others), m_windows(WindowHooks(m_quits)) {}

    bool AskYesNo(const std::string& text, const std::string& caption) override {
        return m_windows.AskYesNo(text, caption);
    }
    ResumeChoice AskToResume(const std::string& text, const std::string& caption) override {
        return m_windows.AskToResume(text, caption);
    }
    IDelivStatusWindow* GetStatusWindow() override { return m_windows.GetStatusWindow(); }
    IDelivStatusWindow* CreateStatusWindow() override { return m_windows.CreateStatusWindow(); }
    void CloseStatusWindow() override { m_windows.CloseStatusWindow(); }

    int Quits() const { return m_quits; }

private:
    // The loop is the test's: an end of the program is counted instead.
    static vsm::shell::WindowedDeliveryUi::Hooks WindowHooks(int& quits) {
        vsm::shell::WindowedDeliveryUi::Hooks hooks;
        hooks.quit = [&quits] { ++quits; };
        return hooks;
    }

    int m_quits = 0;
    vsm::shell::WindowedDeliveryUi m_windows;
};

using StatusWindowFrontEnd = vsm::test::HeadlessFrontEndWith<StatusWindowUi>;

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// What a send leaves in the private temporary folder to go on from: its
// spool and catalogue, and the labels of its coded files.
std::vector<std::string> SendWorkLeft() {
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry :
         fs::recursive_directory_iterator(GetSystemTempLocator().GetPath(), error)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".vsm" || extension == ".enc")
            left.push_back(entry.path().string());
    }
    return left;
}

CDelivStatusWindowWin* StatusWindow() {
    return dynamic_cast<CDelivStatusWindowWin*>(IDelivStatusWindow::GetInstance());
}

// A question box's texts, and the click on one of its buttons.
struct Question {
    std::string caption;
    std::string text;
};

void AnswerNextQuestion(Question& seen, QMessageBox::StandardButton answer) {
    vsm::test::WhenModal([&seen, answer](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        ASSERT_NE(box, nullptr);
        seen = {box->windowTitle().toStdString(), box->text().toStdString()};
        box->button(answer)->click();
    });
}

class InterruptedSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_server.IsRunning())
            GTEST_SKIP() << "the stand-in server cannot start";
        ASSERT_TRUE(m_server.Command(
            R"({"cmd": "add_account", "name": "ann", "password": "annpw", "user_id": 7})"));
        m_song = vsm::test::MakeSongAndLogon(m_work, m_server.Port());
        std::ofstream(m_work.file("recipients")) << "amy@example.org\n";
        fs::create_directory(m_work.file("summaries"));
        setenv("VESMAR_LOGON_FILE", m_work.file("logon").c_str(), 1);
        m_stateFile = GetStateFilePath();
        // What an earlier case left there is not this one's.
        for (const std::string& left : SendWorkLeft())
            fs::remove(left);
    }
    void TearDown() override {
        m_app.reset();
        // A send left to resume would be resumed by the next start in this
        // process.
        if (!m_stateFile.empty())
            fs::remove(m_stateFile);
        unsetenv("VESMAR_LOGON_FILE");
    }

    std::vector<std::string> SendArguments() const {
        return {"-deliverySource",         m_song,           "-deliveryRecipients",
                m_work.file("recipients"), "-summaryFolder", m_work.file("summaries")};
    }

    // The next data connection of the media server moves nothing.
    bool HangNextTransfer() {
        return m_server.Command(R"({"cmd": "media_faults", "stall_data": true})");
    }
    // The upload started, and the send's state was saved for a later resume.
    bool Uploading() {
        return m_server.Control(R"({"cmd": "media_report"})").find("STOR") != std::string::npos &&
               fs::exists(m_stateFile);
    }

    // Starts the program in this process with the given arguments.
    void Start(std::vector<std::string> arguments) {
        m_app.reset();
        arguments.insert(arguments.begin(), "VesmarControl");
        m_out = vsm::platform::UniqueFd(
            ::open(m_work.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        m_output = std::make_unique<vsm::shell::HeadlessOutput>(m_out.get());
        m_line = CCommandLineInfoEx::Parse(arguments);
        m_app = std::make_unique<vsm::shell::CVesmarControlApp>(m_line, [this] {
            auto made = std::make_unique<StatusWindowFrontEnd>(*m_output, m_line);
            m_front = made.get();
            return made;
        });
        ASSERT_TRUE(m_app->InitInstance()) << Output();
    }
    std::string Output() const { return ReadAll(m_work.file("out")); }

    // A file that travels on its own, coded in the private temporary folder
    // first and labelled there.
    void AddALargeFile() {
        std::string bytes(300000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        std::ofstream(m_song + "/takes/take2.raw", std::ios::binary) << bytes;
    }

    // A copy of the program of its own, killed while its upload hangs.
    void KillASendWhileItUploads() {
        ASSERT_TRUE(HangNextTransfer());
        std::vector<std::string> arguments = SendArguments();
        arguments.insert(arguments.begin(), "VesmarControl");
        // The same user: its home, and with it the state file, is this one's.
        vsm::test::ProgramProcess first(VSM_CONTROL_PATH, arguments, {{"VESMAR_HEADLESS", "1"}},
                                        m_work.file("first-errors"));
        ASSERT_TRUE(PumpUntil([&] { return Uploading(); })) << ReadAll(m_work.file("first-errors"));
        ::kill(first.pid(), SIGKILL);
        EXPECT_EQ(first.Wait(), 128 + SIGKILL);
    }

    vsm::test::DevServer m_server;
    vsm::test::TempFolder m_work;
    std::string m_song;
    std::string m_stateFile;
    vsm::platform::UniqueFd m_out;
    std::unique_ptr<vsm::shell::HeadlessOutput> m_output;
    CCommandLineInfoEx m_line;
    StatusWindowFrontEnd* m_front = nullptr;
    std::unique_ptr<vsm::shell::CVesmarControlApp> m_app;
};

TEST_F(InterruptedSendTest, AKilledSendIsOfferedAtTheNextStartAndFinishesOnceTheUserAgrees) {
    KillASendWhileItUploads();
    ASSERT_TRUE(fs::exists(m_stateFile)) << "the killed send leaves its state";

    // The next start asks in a box, and the user agrees.
    Question asked;
    AnswerNextQuestion(asked, QMessageBox::Yes);
    Start({});
    EXPECT_EQ(asked.caption, "Resume Previous Delivery Operation?");
    EXPECT_EQ(
        asked.text.rfind("Would you like to resume the previous aborted delivery operation?", 0),
        0u);
    EXPECT_NE(asked.text.find("Cancel keeps it"), std::string::npos) << asked.text;

    // The resumed send shows its progress in the status window, and ends
    // there.
    ASSERT_TRUE(PumpUntil([] { return StatusWindow() != nullptr; })) << Output();
    CDelivStatusWindowWin* window = StatusWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(PumpUntil([&] { return window->StatusText().toStdString() == kSent; }))
        << window->StatusText().toStdString() << "\n"
        << Output();
    EXPECT_EQ(pui::findControl<QPushButton>(window, kCancelButton)->text(), "Close");
    EXPECT_TRUE(PumpUntil([&] { return !fs::exists(m_stateFile); }))
        << "a finished send leaves no state";

    // Stored once: one delivery, and no byte taken twice.
    const std::string stored = m_server.Control(R"({"cmd": "deliveries"})");
    EXPECT_NE(stored.find(R"("recipients": ["amy@example.org"])"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("\"name\": \"Song\""), stored.rfind("\"name\": \"Song\"")) << stored;
    EXPECT_EQ(m_front->DeliveryAnswers().Quits(), 0);
}

// The resume question left with Escape or its window's close keeps the send
// as it was, keys and all, and says so; the start after it still resumes it.
TEST_F(InterruptedSendTest, AResumeQuestionLeftUnansweredKeepsTheSendForTheNextStart) {
    KillASendWhileItUploads();
    std::string kept;
    ASSERT_TRUE(ReadStateFile(kept)) << "the killed send leaves its state";

    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "the window's close");
        Question asked;
        vsm::test::WhenModal([&asked, escape](QWidget& window) {
            auto* box = qobject_cast<QMessageBox*>(&window);
            ASSERT_NE(box, nullptr);
            asked = {box->windowTitle().toStdString(), box->text().toStdString()};
            if (escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->windowHandle()->close();
        });
        Start({});
        EXPECT_EQ(asked.caption, "Resume Previous Delivery Operation?");
        std::string after;
        ASSERT_TRUE(ReadStateFile(after)) << "nothing of the kept send was deleted";
        EXPECT_EQ(after, kept);
        EXPECT_TRUE(PumpUntil([&] {
            return Output().find("is kept for later") != std::string::npos;
        })) << Output();
        EXPECT_NE(Output().find(m_song), std::string::npos) << Output();
        EXPECT_EQ(StatusWindow(), nullptr) << "nothing resumed";
    }

    // Answered Yes at the next start, it finishes, stored once.
    Question asked;
    AnswerNextQuestion(asked, QMessageBox::Yes);
    Start({});
    ASSERT_TRUE(PumpUntil([] { return StatusWindow() != nullptr; })) << Output();
    CDelivStatusWindowWin* window = StatusWindow();
    EXPECT_TRUE(PumpUntil([&] { return window->StatusText().toStdString() == kSent; }))
        << window->StatusText().toStdString() << "\n"
        << Output();
    const std::string stored = m_server.Control(R"({"cmd": "deliveries"})");
    EXPECT_EQ(stored.find("\"name\": \"Song\""), stored.rfind("\"name\": \"Song\"")) << stored;
}

// No to the resume question forgets the send, and with it what it left to
// go on from.
TEST_F(InterruptedSendTest, NoToTheResumeQuestionForgetsTheSendAndWhatItLeft) {
    AddALargeFile();
    KillASendWhileItUploads();
    ASSERT_TRUE(fs::exists(m_stateFile)) << "the killed send leaves its state";
    ASSERT_NE(SendWorkLeft(), std::vector<std::string>{}) << "the killed send left its work";

    Question asked;
    AnswerNextQuestion(asked, QMessageBox::No);
    Start({});
    EXPECT_EQ(asked.caption, "Resume Previous Delivery Operation?");
    EXPECT_FALSE(fs::exists(m_stateFile));
    EXPECT_EQ(SendWorkLeft(), std::vector<std::string>{}) << "nothing resumes from them";
    EXPECT_EQ(StatusWindow(), nullptr) << "nothing resumed";
}

TEST_F(InterruptedSendTest, ACancelOnTheStatusWindowAsksThenEndsTheSessionAndRemovesTheState) {
    AddALargeFile();
    ASSERT_TRUE(HangNextTransfer());
    Start(SendArguments());
    ASSERT_TRUE(PumpUntil([&] { return StatusWindow() != nullptr && Uploading(); })) << Output();
    CDelivStatusWindowWin* window = StatusWindow();
    const QPointer<CDelivStatusWindowWin> watched(window);

    // Answered No first: the delivery goes on.
    Question asked;
    AnswerNextQuestion(asked, QMessageBox::No);
    QTest::mouseClick(pui::findControl<QPushButton>(window, kCancelButton), Qt::LeftButton);
    EXPECT_EQ(asked.caption, "Cancel Delivery Operation?");
    EXPECT_EQ(asked.text, "Are you sure you wish to cancel the current delivery operation?");
    ASSERT_FALSE(watched.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(fs::exists(m_stateFile));

    // Then Yes: the window goes, the session ends and the Connect dialog is
    // asked for in its place.
    asked = {};
    AnswerNextQuestion(asked, QMessageBox::Yes);
    QTest::mouseClick(pui::findControl<QPushButton>(window, kCancelButton), Qt::LeftButton);
    EXPECT_EQ(asked.caption, "Cancel Delivery Operation?");
    EXPECT_TRUE(PumpUntil([&] { return watched.isNull(); })) << "the status window goes";
    EXPECT_EQ(IDelivStatusWindow::GetInstance(), nullptr);
    EXPECT_FALSE(fs::exists(m_stateFile)) << "a cancelled send cannot be resumed";
    EXPECT_EQ(SendWorkLeft(), std::vector<std::string>{}) << "nothing resumes from them";
    EXPECT_TRUE(PumpUntil([&] {
        return Output().find("no Connect dialog without windows") != std::string::npos;
    })) << Output();
    EXPECT_EQ(Output().find(kSent), std::string::npos) << Output();
    EXPECT_EQ(m_front->DeliveryAnswers().Quits(), 0) << "the program stays for the next delivery";
}

// Cancel while the status window waits for the server's answer to the
// create, and to the finish once the upload is done: asked, then ended at
// once, with no state left to resume.
TEST_F(InterruptedSendTest, ACancelWhileTheServerHoldsItsAnswerEndsTheSendAtOnce) {
    const struct {
        const char* wait;
        int requestType;
        bool savedBefore;
    } waits[] = {
        {"create", 68, false},
        {"finish", 69, true},
    };
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.wait);
        const std::string type = std::to_string(wait.requestType);
        ASSERT_TRUE(m_server.Command(R"({"cmd": "next_answer", "type": )" + type +
                                     R"(, "action": "withhold"})"));
        Start(SendArguments());
        ASSERT_TRUE(PumpUntil([&] {
            return StatusWindow() != nullptr &&
                   m_server.Control(R"({"cmd": "held"})").find(R"("type": )" + type) !=
                       std::string::npos;
        })) << Output();
        EXPECT_EQ(fs::exists(m_stateFile), wait.savedBefore);
        const QPointer<CDelivStatusWindowWin> watched(StatusWindow());

        Question asked;
        AnswerNextQuestion(asked, QMessageBox::Yes);
        QTest::mouseClick(pui::findControl<QPushButton>(watched.data(), kCancelButton),
                          Qt::LeftButton);
        EXPECT_EQ(asked.caption, "Cancel Delivery Operation?");
        EXPECT_TRUE(PumpUntil([&] { return watched.isNull(); }));
        EXPECT_FALSE(fs::exists(m_stateFile));
        EXPECT_EQ(Output().find(kSent), std::string::npos) << Output();
        m_app.reset();
    }
}

// The server shuts the program down while the cancel question is up: the
// status window goes at once, the box with it, and the send stays resumable.
TEST_F(InterruptedSendTest, AShutdownWhileTheCancelQuestionIsUpTakesTheBoxAlong) {
    ASSERT_TRUE(HangNextTransfer());
    Start(SendArguments());
    ASSERT_TRUE(PumpUntil([&] { return StatusWindow() != nullptr && Uploading(); })) << Output();
    CDelivStatusWindowWin* window = StatusWindow();
    const QPointer<CDelivStatusWindowWin> watched(window);

    bool asked = false;
    vsm::test::WhenModal([&](QWidget& box) {
        asked = true;
        const QPointer<QWidget> shown(&box);
        CDeliveryGluey::GetInstance()->OnShutdownMsg(nullptr);
        EXPECT_TRUE(PumpUntil([&] { return watched.isNull(); }));
        if (auto* question = qobject_cast<QMessageBox*>(shown.data()))
            question->button(QMessageBox::No)->click();
    });
    QTest::mouseClick(pui::findControl<QPushButton>(window, kCancelButton), Qt::LeftButton);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(m_front->DeliveryAnswers().Quits(), 1);
    EXPECT_TRUE(fs::exists(m_stateFile)) << "an ended program leaves its send to resume";
}

} // namespace
