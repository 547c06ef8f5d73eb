// The windowed program sending through its wizard while the server is killed
// and started again at the price page (it forgets what it held): the wizard
// stays the one window the user answers, "Reconnect Failed" stands beside it
// rather than over it, and no box or Connect dialog is stacked on it. Once the
// link is back the delivery goes; "Logoff" there ends the wizard, and the
// Connect dialog follows alone.
#include "delivery/windows/DelivStatusWindowWin.h"
#include "delivery/windows/SendWizPages.h"
#include "delivery/windows/SendWizard.h"
#include "foundation/Preferences.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "shell/CommandLineInfoEx.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellFrontEnd.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/ReconnectDlg.h"
#include "shell/windows/WindowedStart.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"
#include "transport/ServerEndpoint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWizard>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>

namespace {

namespace pui = vsm::platform::ui;

// Returns the first visible top-level window of the given type, or null. Qt also lists hidden
// windows, hence the visibility test. It finds windows that are not modal, which activeModalWidget
// cannot do.
template <typename Window> Window* Shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

// Compares the label without its shortcut mark, so "&Close" matches "Close". text() returns a
// copy, so the button keeps its mark. Hidden buttons are passed over.
QPushButton* ButtonNamed(QWidget& window, const QString& text) {
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text().remove('&') == text && button->isVisible())
            return button;
    return nullptr;
}

// The windows of a send that may be up at the same time; any other window
// shown meanwhile is noted and closed, so that a modal loop it runs ends.
bool IsSendWindow(QWidget& window) {
    // The Connect dialog is left out on purpose: it is allowed only at the start and after a
    // logoff, and the poll below checks that by step.
    return qobject_cast<CSendWizardSheet*>(&window) ||
           qobject_cast<vsm::shell::CReconnectDlg*>(&window) ||
           qobject_cast<vsm::shell::CVCLoginProgress*>(&window) ||
           qobject_cast<CDelivStatusWindowWin*>(&window);
}

// The name also ends up in the test's name and in a screenshot's file name, so keep it to letters
// and digits.
struct Answer {
    const char* name;
    int reconnectButton; // Reconnect (1) or Logoff (2)
};

class ForgottenSendWizard : public ::testing::TestWithParam<Answer> {};

// The program runs modal loops of its own, so the test cannot simply act line by line. A timer
// plays the user: at each tick it looks at the windows on screen and does the next step when they
// are ready. It only records what it sees; the checks follow after the loops have ended.
TEST_P(ForgottenSendWizard, TheServerStartedAgainAtThePriceLeavesOneWindowToAnswer) {
    const bool logoff = GetParam().reconnectButton == 2;
    vsm::test::DevServer server;
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(server.Command(
        R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})"));
    // Host and port must be in the preferences before the program starts, since the client
    // connects to what they name.
    GetPreferences()->SetString(kServerSection, kServerHostKey, "127.0.0.1");
    GetPreferences()->SetLong(kServerSection, kServerPortKey, server.Port());
    vsm::test::TempFolder work;
    const std::string song = work.file("Song");
    std::filesystem::create_directories(song);
    // The folder's name becomes the delivery's name, which the server is asked for at the end. The
    // stream is a temporary, so the file is written and closed before the program reads it.
    std::ofstream(song + "/take1.raw") << std::string(70000, 'x');
    vsm::platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    vsm::shell::HeadlessOutput output(null.get());

    // The path is Connect, Pages, Price, Reconnect, and then either Start and Sending or
    // LoggedOff, before Done. A step stays current until its window is ready, so a slow server
    // only costs more ticks.
    enum class Step { Connect, Pages, Price, Reconnect, Start, Sending, LoggedOff, Done };
    Step step = Step::Connect;
    bool restarted = false;
    bool wizardInFrontOfReconnect = false;
    bool reconnectOwnedByWizard = false;
    // This flag and wizardLeftUnderConnect start with the bad answer, the others with false, so a
    // step that is never reached fails its check.
    bool reconnectModal = true;
    QString reason;
    QStringList unexpected;
    bool wizardLeftUnderConnect = true;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // This sweep comes before the step's own work, so a stray window is noted and closed even
        // while a step is waiting. It is off during Connect, and after a logoff it lets the
        // Connect dialog through.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (step == Step::Connect || !widget->isVisible() || IsSendWindow(*widget) ||
                (step == Step::LoggedOff && qobject_cast<vsm::shell::CVCLoginDialog*>(widget)))
                continue;
            unexpected << QString(widget->metaObject()->className()) + " '" +
                              widget->windowTitle() + "'";
            vsm::test::SaveScreenshot(*widget, "forgotten-send-unexpected");
            widget->close();
        }
        // The wizard is taken from the active modal window, so it is null while anything else is
        // modal above it and the steps that need it wait.
        QWidget* modal = QApplication::activeModalWidget();
        auto* wizard = qobject_cast<QWizard*>(modal);
        switch (step) {
        case Step::Connect:
            if (auto* dialog = qobject_cast<vsm::shell::CVCLoginDialog*>(modal)) {
                QWidget* page = dialog->ActivePage();
                pui::findControl<QLineEdit>(page, 1002)->setText("ann");
                pui::findControl<QLineEdit>(page, 1003)->setText("secret");
                pui::findControl<QPushButton>(page, 1)->click();
                step = Step::Pages;
            }
            break;
        case Step::Pages:
            // An enabled Next button is the sign that the page is ready. The recipients page then
            // follows in the same tick.
            if (wizard && wizard->button(QWizard::NextButton)->isEnabled()) {
                wizard->button(QWizard::NextButton)->click();
                pui::findControl<QPlainTextEdit>(wizard->page(1), CSendWizPage2::kRecipientsId)
                    ->setPlainText("amy@example.org");
                wizard->button(QWizard::NextButton)->click();
                step = Step::Price;
            }
            break;
        case Step::Price:
            // Finish becomes available on the price page. The server is killed and started again
            // within one tick, so the program's event loop gets no turn in between and finds the
            // loss afterwards, with the new server already there.
            if (wizard && wizard->button(QWizard::FinishButton)->isEnabled()) {
                server.Kill();
                restarted = server.Restart();
                step = Step::Reconnect;
            }
            break;
        case Step::Reconnect:
            if (auto* reconnect = Shown<vsm::shell::CReconnectDlg>()) {
                // All this is read before the button is pressed, because the press may take the
                // window away.
                wizardInFrontOfReconnect = qobject_cast<CSendWizardSheet*>(modal) != nullptr;
                reconnectOwnedByWizard =
                    qobject_cast<CSendWizardSheet*>(reconnect->parentWidget()) != nullptr;
                reconnectModal = reconnect->isModal();
                reason = reconnect->ReasonText();
                vsm::test::SaveScreenshot(*reconnect, std::string("forgotten-send-reconnect-") +
                                                          GetParam().name);
                if (wizardInFrontOfReconnect)
                    vsm::test::SaveScreenshot(*modal, "forgotten-send-wizard-reconnecting");
                // The parameter is the control's id: 1 presses Reconnect, 2 Logoff.
                pui::findControl<QPushButton>(reconnect, GetParam().reconnectButton)->click();
                step = logoff ? Step::LoggedOff : Step::Start;
            }
            break;
        case Step::Start:
            // Finish alone is not enough: the wizard stays usable during the countdown, so the
            // reconnect window must be gone too before the delivery is started.
            if (wizard && wizard->button(QWizard::FinishButton)->isEnabled() &&
                !Shown<vsm::shell::CReconnectDlg>()) {
                vsm::test::SaveScreenshot(*wizard, "forgotten-send-wizard-reconnected");
                wizard->button(QWizard::FinishButton)->click();
                step = Step::Sending;
            }
            break;
        case Step::Sending:
            if (auto* status = Shown<CDelivStatusWindowWin>();
                status && status->StatusText() == "Delivery sent successfully.") {
                vsm::test::SaveScreenshot(*status, "forgotten-send-sent");
                QPushButton* close = ButtonNamed(*status, "Close");
                // The success text can show before Close is usable, so the step is tried again
                // until both hold.
                if (close && close->isEnabled())
                    step = Step::Done;
            }
            break;
        case Step::LoggedOff:
            if (auto* dialog = qobject_cast<vsm::shell::CVCLoginDialog*>(modal)) {
                // Looked up before the dialog is rejected, while both windows could still be on
                // screen.
                wizardLeftUnderConnect = Shown<CSendWizardSheet>() != nullptr;
                vsm::test::SaveScreenshot(*dialog, "forgotten-send-logged-off");
                dialog->reject();
                // A wizard left behind is cancelled, so that its loop ends.
                if (auto* left = Shown<CSendWizardSheet>())
                    left->reject();
                step = Step::Done;
            }
            break;
        case Step::Done:
            break;
        }
    });
    // Must run before InitInstance: the dialogs' nested event loops keep firing the timer, and
    // nothing else would answer them.
    poll.start(20);
    const CCommandLineInfoEx line =
        CCommandLineInfoEx::Parse({"VesmarControl", "-deliverySource", song});
    // The factory refers to the output and the command line by reference, so both must outlive the
    // application.
    auto app = std::make_unique<vsm::shell::CVesmarControlApp>(
        line, [&] { return vsm::shell::MakeWindowedFrontEnd(output, line); });
    app->InitInstance();
    // The first reconnect waits a minute unless the user presses Reconnect.
    EXPECT_TRUE(vsm::test::Eventually(
        [&] {
            QApplication::processEvents();
            return step == Step::Done;
        },
        60000))
        << "stopped at step " << static_cast<int>(step);
    // From here on the recorded values are read, so the handler must no longer change them.
    poll.stop();
    EXPECT_TRUE(restarted);
    EXPECT_TRUE(wizardInFrontOfReconnect) << "the wizard is still the window the user answers";
    EXPECT_TRUE(reconnectOwnedByWizard);
    EXPECT_FALSE(reconnectModal) << "the wizard's buttons stay usable beside the countdown";
    EXPECT_EQ(reason, "Last attempt: The server cannot be reached.");
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(", ").toStdString();
    if (logoff) {
        EXPECT_FALSE(wizardLeftUnderConnect) << "the Connect dialog over a wizard left open";
        // After a logoff the server's list must be empty: the delivery was never started. In the
        // other case the restarted server had forgotten what it held, so finding "Song" shows that
        // it arrived after the reconnect.
        EXPECT_NE(server.Control(R"({"cmd": "deliveries"})").find(R"("deliveries": [])"),
                  std::string::npos);
    } else {
        EXPECT_NE(server.Control(R"({"cmd": "deliveries"})").find(R"("name": "Song")"),
                  std::string::npos);
    }
    app.reset();
}

// The last argument names the two runs Reconnect and Logoff instead of 0 and 1; such names must be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(ReconnectFailed, ForgottenSendWizard,
                         ::testing::Values(Answer{"Reconnect", 1}, Answer{"Logoff", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
