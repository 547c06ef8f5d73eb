// A delivery sent through the wizard's windows, end to end: the program runs
// in this process against the stand-in server, the user drops a folder on
// page 1, types two addresses on page 2 and starts the delivery on page 3.
// Everything but the wizard is answered as the program without windows
// answers it.
#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/IDeliveryUi.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/state/StateFile.h"
#include "delivery/windows/SendWizPages.h"
#include "delivery/windows/SendWizard.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "platform/window/Window.h"
#include "shell/HeadlessFrontEnd.h"
#include "shell/HeadlessOutput.h"
#include "shell/StartUp.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/SendWizardHooks.h"
#include "tests/delivery/windows/DeliveryFrontEndHarness.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>
#include <QWizard>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace pui = vsm::platform::ui;

// The program's delivery answers without windows, except for the wizard.
class WizardUi final : public vsm::test::ForwardingDeliveryUi {
public:
    using ForwardingDeliveryUi::ForwardingDeliveryUi;

    // The wizard that is open now, or null when there is none; the cancel test below waits for
    // that null to know the wizard has gone.
    ISendWizard* GetSendWizard() override { return CSendWizardWin::GetInstance(); }
    ISendWizard* CreateSendWizard() override {
        // The leading :: is needed. Without it the name would be looked up in this class first and
        // find the member itself, which takes no arguments.
        return ::CreateSendWizard(m_controller, vsm::shell::MakeSendWizardHooks());
    }

private:
    // It lives as long as this front end, so a wizard that still uses it must not outlast the
    // front end.
    GlueySendWizardController m_controller;
};

using WizardFrontEnd = vsm::test::HeadlessFrontEndWith<WizardUi>;
using vsm::test::PumpUntil;

// The program started to send `source`, its delivery answers through the
// wizard's front end; what it tells the user is kept in a file of work.
class SendingProgram {
public:
    // The app comes last because it takes the parsed command line, and its factory reads m_output
    // and m_line when it is called. That factory holds `this`, so the object has to stay where it
    // was built while the app lives.
    SendingProgram(const vsm::test::TempFolder& work, const std::string& source)
        : m_outPath(work.file("out")),
          m_out(::open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
          m_output(m_out.get()),
          m_line(CCommandLineInfoEx::Parse({"VesmarControl", "-deliverySource", source})),
          m_app(std::make_unique<vsm::shell::CVesmarControlApp>(
              m_line, [this] { return std::make_unique<WizardFrontEnd>(m_output, m_line); })) {}

    // The logon file's variable is dropped once the start has read it.
    bool Start() {
        const bool started = m_app->InitInstance();
        // The variable belongs to the whole test process, so it is removed whether or not the
        // start worked; a later test then sets its own.
        unsetenv("VESMAR_LOGON_FILE");
        return started;
    }
    // Reads the file from the beginning on each call, so a caller polling it sees what has been
    // written up to that moment. A file that cannot be opened gives an empty string.
    std::string Output() const {
        std::ifstream lines(m_outPath);
        return std::string(std::istreambuf_iterator<char>(lines), {});
    }
    // Finds the text anywhere in the output since the start, so it tells that something was said,
    // not when or how often.
    bool Said(const std::string& text) const { return Output().find(text) != std::string::npos; }
    // Ends the program while its output and command line still exist, and before the test takes
    // back the environment. The destructor then finds the pointer empty.
    void Stop() { m_app.reset(); }

private:
    // The order of these fields matters: each is built from the ones above it, and destruction
    // runs the other way, so the app goes before the output and the descriptor it writes through.
    std::string m_outPath;
    vsm::platform::UniqueFd m_out;
    vsm::shell::HeadlessOutput m_output;
    CCommandLineInfoEx m_line;
    std::unique_ptr<vsm::shell::CVesmarControlApp> m_app;
};

// Plays a drag and drop of one local path onto the page. sendEvent returns only after the page has
// handled the event, which is why the mime data and both events can be locals here.
void Drop(QWidget& page, const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &drop);
}

TEST(WizardSend, ADroppedFolderGoesToTwoTypedAddressesThroughTheStandIn) {
    vsm::test::DevServer server;
    if (!server.IsRunning())
        GTEST_SKIP() << "the stand-in server cannot start";
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "annpw", "user_id": 7})"));

    vsm::test::TempFolder work;
    const std::string song = vsm::test::MakeSongAndLogon(work, server.Port());
    setenv("VESMAR_LOGON_FILE", work.file("logon").c_str(), 1);
    // Points the saved state into the temporary folder, away from that of the user who runs the
    // tests. It stays set until the program has stopped.
    setenv("XDG_STATE_HOME", work.file("state").c_str(), 1);

    // Steps of the user, from inside the wizard's own loop.
    bool finished = false;
    std::string pageTexts[3];
    // The user's steps are registered before the program exists, so they reach it through this
    // pointer, which is filled in before Start.
    const SendingProgram* running = nullptr;
    // An ASSERT in here leaves only this lambda. `finished` then stays false, and the wait at the
    // end of the test fails instead of taking a half-done run for a sent delivery.
    vsm::test::WhenModal([&](QWidget& window) {
        auto& wizard = static_cast<QWizard&>(window);
        ASSERT_EQ(wizard.windowTitle(), "Send Wizard Page 1");
        Drop(*wizard.page(0), song);
        ASSERT_TRUE(PumpUntil([&] { return wizard.button(QWizard::NextButton)->isEnabled(); }))
            << "packing ends with Next";
        EXPECT_TRUE(vsm::test::SaveScreenshot(wizard, "send-wizard-page1"));
        wizard.button(QWizard::NextButton)->click();

        // Pages count from 0, so page(1) is the second page.
        auto* recipients =
            pui::findControl<QPlainTextEdit>(wizard.page(1), CSendWizPage2::kRecipientsId);
        recipients->setFocus();
        // Typed key by key, so the field's own key handling runs, while the message below is set
        // in one go. The single text with a comma must reach the server as two recipients.
        QTest::keyClicks(recipients, "amy@example.org, bob@example.org");
        pui::findControl<QPlainTextEdit>(wizard.page(1), CSendWizPage2::kMessageId)
            ->setPlainText("The mix for Friday.");
        EXPECT_TRUE(vsm::test::SaveScreenshot(wizard, "send-wizard-page2"));
        wizard.button(QWizard::NextButton)->click();

        QAbstractButton* start = wizard.button(QWizard::FinishButton);
        ASSERT_TRUE(PumpUntil([&] { return start->isEnabled(); })) << "the price arrives";
        EXPECT_EQ(start->text(), "Start &Delivery");

        // A second copy of the program hands over a file to receive: the
        // user is asked first, and keeps the send.
        const std::string ticket = work.file("other.vxt");
        vsm::platform::CopyData block;
        block.tag = vsm::shell::VC_COPYDATA_OPEN_FILE;
        // The size counts the closing zero, so the receiver gets a complete C string. The block
        // only points into `ticket`, which must live until sendMessage returns.
        block.size = static_cast<uint32_t>(ticket.size() + 1);
        block.data = ticket.c_str();
        // The wizard is on its third page by now, yet it is still found under the title it had on
        // the first.
        const vsm::platform::WindowHandle found = vsm::platform::findWindow("Send Wizard Page 1");
        ASSERT_NE(found, 0u);
        // The answer 1 tells the second copy that its file was taken over.
        EXPECT_EQ(vsm::platform::sendMessage(found, vsm::platform::WM_COPYDATA, 0,
                                             reinterpret_cast<vsm::platform::LParam>(&block)),
                  1);
        // The second start waits for the answer: the question comes after it.
        const std::string question = "A send delivery operation is currently in progress.";
        EXPECT_FALSE(running->Said(question)) << "asked inside the hand-over";
        EXPECT_TRUE(PumpUntil([&] { return running->Said(question); }));
        EXPECT_TRUE(wizard.isVisible()) << "the user did not agree";
        EXPECT_TRUE(vsm::test::SaveScreenshot(wizard, "send-wizard-page3"));
        // The send goes on after the refused question, which shows that the hand-over left the
        // wizard usable.
        start->click();
        finished = true;
    });

    SendingProgram program(work, song);
    running = &program;
    ASSERT_TRUE(program.Start());

    EXPECT_TRUE(PumpUntil([&] { return finished && program.Said("Delivery sent successfully."); }));
    const std::string stored = server.Control(R"({"cmd": "deliveries"})");
    // Both addresses are expected in the order they were typed, without the comma or the space.
    EXPECT_NE(stored.find(R"("recipients": ["amy@example.org", "bob@example.org"])"),
              std::string::npos)
        << stored;
    // No step typed a name: the delivery takes that of the dropped folder.
    EXPECT_NE(stored.find("\"name\": \"Song\""), std::string::npos) << stored;
    EXPECT_TRUE(program.Said("A send delivery operation is currently in progress."))
        << program.Output();
    program.Stop();
    unsetenv("XDG_STATE_HOME");
}

// Cancel on the last page while the server holds the price: the wizard
// ends, the session with it, and nothing is left to resume.
TEST(WizardSend, CancelWhileThePriceIsAwaitedEndsTheSession) {
    vsm::test::DevServer server;
    if (!server.IsRunning())
        GTEST_SKIP() << "the stand-in server cannot start";
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "annpw", "user_id": 7})"));
    // Arranged before the program starts, so that the answer is already marked when the last page
    // asks for it.
    ASSERT_TRUE(server.Command(R"({"cmd": "next_answer", "type": 66, "action": "withhold"})"));
    vsm::test::TempFolder work;
    const std::string song = vsm::test::MakeSongAndLogon(work, server.Port());
    setenv("VESMAR_LOGON_FILE", work.file("logon").c_str(), 1);

    bool cancelled = false;
    vsm::test::WhenModal([&](QWidget& window) {
        auto& wizard = static_cast<QWizard&>(window);
        Drop(*wizard.page(0), song);
        ASSERT_TRUE(PumpUntil([&] { return wizard.button(QWizard::NextButton)->isEnabled(); }));
        wizard.button(QWizard::NextButton)->click();
        pui::findControl<QPlainTextEdit>(wizard.page(1), CSendWizPage2::kRecipientsId)
            ->setPlainText("amy@example.org");
        wizard.button(QWizard::NextButton)->click();
        // Cancel must come after the server has got the request and is holding its answer.
        // Clicking sooner would test a wizard that is not yet waiting.
        ASSERT_TRUE(PumpUntil([&] {
            return server.Control(R"({"cmd": "held"})").find(R"("type": 66)") != std::string::npos;
        }));
        EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isEnabled());
        wizard.button(QWizard::CancelButton)->click();
        cancelled = true;
    });

    SendingProgram program(work, song);
    ASSERT_TRUE(program.Start());

    // The click alone is no proof that the wizard is gone, so the loop runs on until the instance
    // is null as well.
    EXPECT_TRUE(PumpUntil([&] { return cancelled && CSendWizardWin::GetInstance() == nullptr; }));
    EXPECT_TRUE(PumpUntil([&] { return program.Said("page 0 of the Connect dialog"); }))
        << "the Connect dialog follows";
    EXPECT_TRUE(PumpUntil([] { return !CDeliveryGluey::GetInstance()->IsLoggedOn(); }));
    // Checked once, without waiting: by the time the session is logged off, the state file must
    // not be there.
    EXPECT_FALSE(fs::exists(GetStateFilePath()));
    EXPECT_NE(server.Control(R"({"cmd": "deliveries"})").find(R"("deliveries": [])"),
              std::string::npos);
    program.Stop();
}

// A second folder dropped just as the first one's pack ends (its end still
// on its way to the window): the page waits for the second pack and shows its
// size, and the second folder is what is sent.
TEST(WizardSend, ASecondDropAsTheFirstPackEndsIsTheOneSent) {
    vsm::test::DevServer server;
    if (!server.IsRunning())
        GTEST_SKIP() << "the stand-in server cannot start";
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "annpw", "user_id": 7})"));

    vsm::test::TempFolder work;
    const std::string song = vsm::test::MakeSongAndLogon(work, server.Port());
    // Large enough that its pack cannot end within one turn of the loop.
    const std::string other = work.file("Other");
    fs::create_directory(other);
    // Forty files of 100000 bytes, each filled with one letter: take0 with 'a', take25 with 'z',
    // take26 with 'a' again. Each stream is a temporary, so its file is written out and closed
    // before the next one starts.
    for (int i = 0; i < 40; ++i)
        std::ofstream(other + "/take" + std::to_string(i) + ".raw")
            << std::string(100000, 'a' + i % 26);
    // 4,000,000 bytes, the second folder alone. If the first pack were still counted, the total
    // would be larger.
    const int64_t otherSize = 40 * 100000;
    setenv("VESMAR_LOGON_FILE", work.file("logon").c_str(), 1);

    bool finished = false;
    std::string shownSize;
    vsm::test::WhenModal([&](QWidget& window) {
        auto& wizard = static_cast<QWizard&>(window);
        CDeliveryWorkerControl* worker = CDeliveryWorkerControl::GetInstance();
        Drop(*wizard.page(0), song);
        // Waits with Eventually and not with PumpUntil, because running the event loop here would
        // deliver the first pack's end to the window before the second drop, and the case under
        // test would not arise.
        ASSERT_TRUE(vsm::test::Eventually([&] { return !worker->IsRunning(); }));
        Drop(*wizard.page(0), other);
        // If the late end of the first pack enabled Next, the label and the total read below would
        // not match the second folder.
        ASSERT_TRUE(PumpUntil([&] { return wizard.button(QWizard::NextButton)->isEnabled(); }));
        // Read while page 1 still shows the result; the comparison waits until the delivery has
        // been sent.
        shownSize =
            pui::findControl<QLabel>(wizard.page(0), CSendWizPage1::kTextId)->text().toStdString();
        EXPECT_EQ(CDeliveryGluey::GetInstance()->GetTotalSize(), otherSize);
        wizard.button(QWizard::NextButton)->click();
        auto* recipients =
            pui::findControl<QPlainTextEdit>(wizard.page(1), CSendWizPage2::kRecipientsId);
        recipients->setPlainText("amy@example.org");
        wizard.button(QWizard::NextButton)->click();
        QAbstractButton* start = wizard.button(QWizard::FinishButton);
        ASSERT_TRUE(PumpUntil([&] { return start->isEnabled(); }));
        start->click();
        finished = true;
    });

    SendingProgram program(work, song);
    ASSERT_TRUE(program.Start());

    EXPECT_TRUE(PumpUntil([&] { return finished && program.Said("Delivery sent successfully."); }));
    // The label may hold other words too, so the formatted size only has to occur in it.
    EXPECT_NE(shownSize.find(FormatDeliverySize(otherSize)), std::string::npos) << shownSize;
    const std::string stored = server.Control(R"({"cmd": "deliveries"})");
    EXPECT_NE(stored.find("\"name\": \"Other\""), std::string::npos) << stored;
    // The first folder must be absent, not merely joined by the second.
    EXPECT_EQ(stored.find("\"name\": \"Song\""), std::string::npos) << stored;
    program.Stop();
}

} // namespace
