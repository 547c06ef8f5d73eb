// The application's start and end around fakes (the order its services are
// made and destroyed in, the date check, the first activity), a second
// start's hand-over to the running copy, the About box, and the windowed
// program logging on from its Connect page against the stand-in server.
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "control/VsmControlServices.h"
#include "delivery/state/DeliveryKeys.h"
#include "foundation/Preferences.h"
#include "persistence/Status.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "platform/ui/ControlIds.h"
#include "platform/window/InstanceLock.h"
#include "platform/window/LinkFrame.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/ProcessLink.h"
#include "platform/window/Window.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessOutput.h"
#include "shell/HeadlessShell.h"
#include "shell/ShellFrontEnd.h"
#include "shell/StartUp.h"
#include "shell/TerminationSignals.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/AboutDlg.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedFrontEnd.h"
#include "shell/windows/WindowedStart.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/FullDisk.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/RecordingPeerWindow.h"
#include "tests/support/StandInSuite.h"
#include "tests/support/TempFolder.h"
#include "transport/ServerEndpoint.h"
#include "transport/ShellMessages.h"
#include "transport/UiEvents.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using vsm::shell::CVesmarControlApp;
using Calls = std::vector<std::string>;

// Stands in for the windows of the program. It writes into the list the fixture also gives to the
// process services, so one list shows the order of both. The list is held by reference and must
// outlive the front end.
class RecordingFrontEnd final : public vsm::shell::ShellFrontEnd {
public:
    RecordingFrontEnd(Calls& calls, vsm::shell::HeadlessOutput& output, bool mainWindowFails)
        : m_calls(calls), m_shell(output, [] { return GetControlServices(); }),
          m_mainWindowFails(mainWindowFails) {
        m_calls.push_back("front end");
    }
    IControlShell& Shell() override { return m_shell; }
    bool CreateMainWindow() override {
        m_calls.push_back("main window");
        if (!m_mainWindowFails)
            return true;
        // Reporting before returning false matters: Report also fills m_lastReport, and that text
        // is the reason the application passes on to the host that launched it.
        Report("the preference store is damaged");
        return false;
    }
    bool Connect() override {
        m_calls.push_back("connect");
        return true;
    }
    void Tell(const std::string& text, const std::string& caption) override {
        m_calls.push_back("tell " + caption + ": " + text);
    }
    void Report(const std::string& text) override {
        m_calls.push_back("report " + text);
        m_lastReport = text;
    }
    std::string LastReport() const override { return m_lastReport; }
    void DestroyMainWindow() override { m_calls.push_back("destroy main window"); }

private:
    Calls& m_calls;
    vsm::shell::HeadlessShell m_shell;
    bool m_mainWindowFails;
    std::string m_lastReport;
};

// Runs the application with services that note their names and do nothing else, so a test can read
// its start and end as one list in m_calls. MakeApp joins the command line, the recording front
// end, the recording services and a chosen year.
class AppOrder : public ::testing::Test {
protected:
    // The descriptor is opened before the output takes its number, because m_null is declared
    // before m_output. The reverse order of destruction also keeps it open for as long as the
    // output exists.
    AppOrder() : m_null(::open("/dev/null", O_WRONLY)), m_output(m_null.get()) {}

    vsm::shell::ProcessServices Recording() {
        vsm::shell::ProcessServices s;
        // For services that return nothing. The name is kept as a bare pointer, which holds
        // because the callers pass string literals.
        const auto step = [this](const char* name) {
            return [this, name] { m_calls.push_back(name); };
        };
        // For services that report success. They return true so that InitInstance goes on to the
        // next one.
        const auto made = [this](const char* name) {
            return [this, name] {
                m_calls.push_back(name);
                return true;
            };
        };
        s.createMessenger = made("messenger");
        s.createServerCommunication = made("server communication");
        s.createRenderingServices = made("rendering services");
        s.createProgressHandler = step("progress handler");
        s.setRenderingProgressCallbacks = step("progress callbacks");
        s.createDeliveryController = step("delivery controller");
        s.destroyServerCommunication = step("~server communication");
        s.destroyRenderingServices = step("~rendering services");
        s.destroyProgressHandler = step("~progress handler");
        s.destroyDeliveryController = step("~delivery controller");
        s.destroyMessenger = step("~messenger");
        s.destroyProcessManagerAndStatus = step("~process manager and status");
        s.destroyLog = step("~log");
        // The path is read from the fixture when the application asks for it, so a test can still
        // change m_stateFile up to the start.
        s.stateFilePath = [this] { return m_stateFile; };
        s.openDeliveryFile = [this](const std::string& path) {
            m_calls.push_back("open delivery file " + path);
        };
        return s;
    }

    // The words get the program name in front, since Parse expects a line as main receives it. The
    // front end is built inside the factory, when the application calls it, so m_mainWindowFails
    // counts as it stands at that moment. The year stands in for the clock in the date check.
    std::unique_ptr<CVesmarControlApp> MakeApp(std::vector<std::string> words, int year = 2026) {
        words.insert(words.begin(), "VesmarControl");
        return std::make_unique<CVesmarControlApp>(
            CCommandLineInfoEx::Parse(words),
            [this] {
                return std::make_unique<RecordingFrontEnd>(m_calls, m_output, m_mainWindowFails);
            },
            Recording(), [year] { return year; });
    }

    Calls m_calls;
    std::string m_stateFile;
    bool m_mainWindowFails = false;
    vsm::platform::UniqueFd m_null;
    vsm::shell::HeadlessOutput m_output;
};

TEST_F(AppOrder, ServicesAreMadeAndDestroyedInTheirFixedOrder) {
    auto app = MakeApp({});
    EXPECT_TRUE(app->InitInstance());
    // Destroying the application is what runs the second half of the list.
    app.reset();
    // The end is not the mirror of the start: the server communication, made second, goes first,
    // and the messenger, made first, goes after the delivery controller. The process manager with
    // the status, and then the log, close the list, though no step of the start names them.
    EXPECT_EQ(m_calls,
              (Calls{"messenger", "server communication", "rendering services", "progress handler",
                     "progress callbacks", "delivery controller", "front end", "main window",
                     "connect", "destroy main window", "~server communication",
                     "~rendering services", "~progress handler", "~delivery controller",
                     "~messenger", "~process manager and status", "~log"}));
}

TEST_F(AppOrder, AClockOutsideTheServersYearsEndsTheStart) {
    // One year below and one above the accepted range.
    for (int year : {2000, 2501}) {
        // The application of the previous round was destroyed at the end of its scope and added
        // its closing steps to the list, so the list is emptied before the counts.
        m_calls.clear();
        auto app = MakeApp({}, year);
        EXPECT_FALSE(app->InitInstance()) << year;
        EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(),
                             std::string("tell Warning: ") + vsm::shell::kDateWarning),
                  1);
        // The date check has to end the start before the logon, so no connect may be noted.
        EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "connect"), 0);
    }
}

// A start that ends before the program runs tells the host that launched it
// why, as a log-off with the reason: the logon the host waits for will not
// come. A start no host named tells nobody.
TEST_F(AppOrder, AStartThatEndsTellsTheHostThatLaunchedItWhy) {
    // The recording service only notes its name, so a real messenger is made here for the message
    // to the host. It is deleted again at the end of the test.
    ASSERT_NE(IMessenger::CreateMessenger(), nullptr);
    struct Case {
        bool mainWindowFails;
        int year;
        std::string reason;
    };
    // The reason comes by two routes: from the front end's last report when the main window fails,
    // and from the date check when the year is wrong.
    for (const Case& c : {Case{true, 2026, "the preference store is damaged"},
                          Case{false, 2000, vsm::shell::kDateWarning}}) {
        SCOPED_TRACE(c.reason);
        for (const bool hostNamed : {true, false}) {
            // A new host window for each round starts with no messages. It is declared before the
            // application, so it is still there while the application ends.
            vsm::test::RecordingPeerWindow host;
            m_mainWindowFails = c.mainWindowFails;
            // The handle after "-umaWnd" is how a start learns which window launched it. Without
            // that pair there is no one to tell.
            auto app = MakeApp(
                hostNamed ? std::vector<std::string>{"-umaWnd", std::to_string(host.handle())}
                          : std::vector<std::string>{},
                c.year);
            EXPECT_FALSE(app->InitInstance());
            if (!hostNamed) {
                EXPECT_TRUE(host.codes().empty());
                continue;
            }
            ASSERT_EQ(host.codes(), std::vector<int32_t>{MSG_LOGGED_OFF});
            // The reason starts at byte 16 of the block and runs to the first zero byte; what
            // follows the zero is not part of the text and is cut off before the comparison.
            const std::vector<uint8_t> block = host.blocks()[0];
            const std::string text(block.begin() + 16, block.end());
            const std::string said = "Vesmar Control could not start: " + c.reason;
            // The block's reason field holds at most 255 characters.
            EXPECT_EQ(text.substr(0, text.find('\0')), said.substr(0, 255));
        }
    }
    IMessenger::Delete();
}

// Three starts, each in its own scope so that the application ends before the next begins: a
// ticket on the command line, a state file left by an interrupted delivery, and a bare folder
// path. The lists are cleared after the scopes, which also drops the closing steps.
TEST_F(AppOrder, FirstActivityOpensTicketsAndInterruptedDeliveries) {
    vsm::test::TempFolder folder;
    {
        auto app = MakeApp({"/tmp/ticket.vxn"});
        EXPECT_TRUE(app->InitInstance());
        EXPECT_NE(std::find(m_calls.begin(), m_calls.end(), "open delivery file /tmp/ticket.vxn"),
                  m_calls.end());
        // A ticket replaces the Connect step: the start succeeds without asking the front end to
        // connect.
        EXPECT_EQ(std::count(m_calls.begin(), m_calls.end(), "connect"), 0);
    }
    m_calls.clear();
    // The file really has to exist on disk here; the recorded service only supplies its path.
    m_stateFile = folder.file("aborted.vxn");
    vsm::test::writeFile(m_stateFile, "state");
    {
        auto app = MakeApp({"-umaWnd", "0"});
        EXPECT_TRUE(app->InitInstance());
        EXPECT_NE(std::find(m_calls.begin(), m_calls.end(), "open delivery file " + m_stateFile),
                  m_calls.end());
    }
    m_calls.clear();
    {
        auto app = MakeApp({"/tmp/some folder"});
        EXPECT_FALSE(app->InitInstance()) << "a path alone ends the start";
        // The start ends, yet the path has been taken as the download folder. The status read here
        // is the real one, as the recorded service that destroys it only notes its name.
        EXPECT_EQ(CStatus::GetStatus()->GetDownloadFolder(), "/tmp/some folder");
    }
}

// Covers the three kinds of line a second start can hand over: a host handle, a file and nothing.
// Each goes to a window of this same process, whose handler collects what arrives.
TEST(HandOverToRunningCopy, TheWindowFoundReceivesTheBlock) {
    const auto line = [](std::vector<std::string> words) {
        words.insert(words.begin(), "VesmarControl");
        return CCommandLineInfoEx::Parse(words);
    };
    using vsm::shell::HandOver;
    // Has to come before the window below is made, since that window counts as the running copy
    // from then on.
    EXPECT_EQ(vsm::shell::HandOverToRunningCopy(line({"-umaWnd", "1234"})), HandOver::NoCopy)
        << "no running copy: this start goes on";
    std::vector<std::pair<uintptr_t, std::vector<uint8_t>>> received;
    int raised = 0;
    // The title ends in two spaces, which belong to the name that the search looks for. Both this
    // title and "VesmarControl", used in the next test, are found.
    const auto copy = vsm::platform::createWindow(
        "VesmarDelivery  ", [&](vsm::platform::WindowHandle, uint32_t message,
                                vsm::platform::WParam, vsm::platform::LParam lParam) {
            if (message == vsm::platform::WM_COPYDATA) {
                const auto* data = reinterpret_cast<const vsm::platform::CopyData*>(lParam);
                const auto* bytes = static_cast<const uint8_t*>(data->data);
                // The bytes are copied while the handler runs, so the checks further down do not
                // depend on the sender's memory.
                received.emplace_back(data->tag, std::vector<uint8_t>(bytes, bytes + data->size));
            }
            if (message == WM_VC_BRING_TO_FRONT) {
                // Traces the three starts: at the first call raised is 0 and one block is in, at
                // the second raised is 1 and two are in. The third start sends no block, so min(3,
                // 2) keeps the expected number at two.
                EXPECT_EQ(received.size(), std::min<size_t>(raised + 1, 2))
                    << "the block goes first";
                ++raised;
            }
            // A result other than 0 for the block means that the copy took it; the test after this
            // one shows the opposite answer.
            return vsm::platform::MessageResult(1);
        });
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(vsm::shell::HandOverToRunningCopy(line({"-umaWnd", "1234"})), HandOver::Taken);
    EXPECT_EQ(vsm::shell::HandOverToRunningCopy(line({"\"/tmp/t.vxn\""})), HandOver::Taken);
    EXPECT_EQ(vsm::shell::HandOverToRunningCopy(line({})), HandOver::Taken);
    vsm::platform::destroyWindow(copy);
    // The path arrives without the quotes of the command line and with a zero byte at its end.
    const std::vector<uint8_t> path{'/', 't', 'm', 'p', '/', 't', '.', 'v', 'x', 'n', 0};
    ASSERT_EQ(received.size(), 2u) << "an empty line sends nothing";
    EXPECT_EQ(received[0].first, vsm::shell::VC_COPYDATA_HOST);
    // 1234 is 4 times 256 plus 210, so the handle travels as the four bytes 0, 0, 4, 0xD2, the
    // highest byte first.
    EXPECT_EQ(received[0].second, (std::vector<uint8_t>{0, 0, 4, 0xD2}));
    EXPECT_EQ(received[1].first, vsm::shell::VC_COPYDATA_OPEN_FILE);
    EXPECT_EQ(received[1].second, path);
    EXPECT_EQ(raised, 3) << "every start brings the copy to the front, an empty one too";
}

// A copy without windows answers 0 to a file: the start that handed it over
// must not end as if it had been opened.
TEST(HandOverToRunningCopy, ACopyThatRefusesTheBlockIsNoHandOver) {
    const auto copy = vsm::platform::createWindow(
        "VesmarControl", [&](vsm::platform::WindowHandle, uint32_t message, vsm::platform::WParam,
                             vsm::platform::LParam) {
            // Only the block is answered with 0. Other messages get 1, so the refusal can come
            // from nothing but the answer to the file.
            return vsm::platform::MessageResult(message == vsm::platform::WM_COPYDATA ? 0 : 1);
        });
    ASSERT_NE(copy, 0u);
    const CCommandLineInfoEx ticket = CCommandLineInfoEx::Parse({"VesmarControl", "/tmp/t.vxn"});
    EXPECT_EQ(vsm::shell::HandOverToRunningCopy(ticket), vsm::shell::HandOver::Refused);
    // The same refusal has to come through the outer call as well, so the window stays until both
    // have run.
    EXPECT_EQ(vsm::shell::ClaimSingleInstance(ticket).outcome,
              vsm::shell::SingleInstance::Outcome::Refused);
    vsm::platform::destroyWindow(copy);
}

// Sends the event directly and waits for its handling, so a caller can check the effect on the
// next line. The event lives on the stack, which is fine because sendEvent does not take it over.
// The point (5, 5) has to lie inside the widget.
void Click(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
           QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent event(type, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), button, button,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

// The strip moves one pixel to the left with each step, and the test calls Step itself instead of
// waiting for the timer. The clicks afterwards change the interval held by the strip, and the
// timer of the box has to follow it.
TEST(AboutBox, StripScrollsAndItsSpeedFollowsControlClicks) {
    vsm::shell::CAboutDlg about;
    about.show();
    EXPECT_EQ(about.TimerInterval(), 20);
    EXPECT_TRUE(vsm::test::SaveScreenshot(about, "about-box"));
    ASSERT_NE(vsm::platform::ui::findControl<QWidget>(&about, 1039), nullptr);
    EXPECT_TRUE(
        vsm::platform::ui::findControl<QLabel>(&about, 1039)->text().startsWith("Version "));
    vsm::shell::CScrollingBitmap* strip = about.Strip();
    EXPECT_EQ(strip->y(), about.height() - strip->height() - 7);
    about.Step();
    EXPECT_EQ(about.StripX(), -1);
    // The strip is wider than the box, so this is negative: the position where its right edge
    // meets that of the box. A box of 300 with a strip of 900 would give -600.
    const int end = about.width() - strip->width();
    while (about.StripX() > end)
        about.Step();
    // The step after the end does not show position 0 but -1, the same as the first step from the
    // start.
    about.Step();
    EXPECT_EQ(about.StripX(), -1) << "at the end the strip starts again";

    Click(strip, Qt::LeftButton, Qt::ControlModifier, QEvent::MouseButtonDblClick);
    // The timer ran at 20 before the click, so 30 is not derived from it: the strip halves its own
    // interval and the timer takes over the result.
    EXPECT_EQ(strip->Interval(), 30);
    EXPECT_EQ(about.TimerInterval(), 30);
    Click(strip, Qt::RightButton, Qt::ControlModifier);
    // A right click with Control doubles the interval, here from 30 to 60, and the timer follows
    // again.
    EXPECT_EQ(strip->Interval(), 60);
    EXPECT_EQ(about.TimerInterval(), 60);
    // 30, 15, 7, 3, 1, then 0 becomes 20.
    for (int i = 0; i < 6; ++i)
        Click(strip, Qt::LeftButton, Qt::ControlModifier, QEvent::MouseButtonDblClick);
    EXPECT_EQ(strip->Interval(), 20) << "halving to 0 gives 20";
    Click(strip, Qt::LeftButton, Qt::NoModifier, QEvent::MouseButtonDblClick);
    EXPECT_EQ(strip->Interval(), 20) << "without Control nothing changes";
    Click(&about, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(about.isVisible()) << "a click closes the box";
}

// The windowed program on the real services: the Connect page logs on with
// what the user types there.
// While it lives, the home is on a full disk, with the runtime folder apart
// from it, as on a real system.
class FullHome {
public:
    // The old value is copied into a string before setenv replaces it, as the pointer from getenv
    // may not survive that. The variable has to be set already, because a string cannot be built
    // from a null pointer.
    FullHome() : m_testRuntime(std::getenv("XDG_RUNTIME_DIR")) {
        setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
        // Filled in here and not in the initializer list, so that the runtime folder has moved
        // away before the home becomes full.
        m_full.emplace(vsm::platform::vesmarHome(), 0);
    }
    // Undoes the constructor in reverse: the home gets its disk back first, then the variable its
    // old value. The temporary runtime folder goes last, with the members.
    ~FullHome() {
        m_full.reset();
        setenv("XDG_RUNTIME_DIR", m_testRuntime.c_str(), 1);
    }
    // A copy would put the environment back a second time, at the wrong moment.
    FullHome(const FullHome&) = delete;
    FullHome& operator=(const FullHome&) = delete;

private:
    vsm::test::TempFolder m_runtime;
    std::string m_testRuntime;
    std::optional<vsm::test::FullDisk> m_full;
};

class ConnectPage : public vsm::test::StandInSuite {
protected:
    void SetUp() override {
        // A fatal failure in the base only leaves the base's own function; the macro ends this one
        // too.
        ASSERT_NO_FATAL_FAILURE(StandInSuite::SetUp());
        // With a logon file named in the environment the start would take its logon from there,
        // and the tests that type into the page would not see it.
        unsetenv("VESMAR_LOGON_FILE");
        // The exit status is kept for the whole process, so a failure recorded by an earlier test
        // has to be cleared.
        vsm::shell::ResetExitStatus();
        GetPreferences()->SetString(kServerSection, kServerHostKey, "127.0.0.1");
        GetPreferences()->SetLong(kServerSection, kServerPortKey, SharedStand().Port());
    }

    // Answers the Connect dialog from inside its own loop: types the user
    // and password and clicks Connect; once it shows the outcome, reports it.
    void AnswerConnectDialog(const std::string& password, bool quitAfterFailure) {
        // Call this before InitInstance and once per test: the connection lasts as long as m_poll,
        // so a second call would add a second handler. The first tick that finds the dialog types
        // and clicks, and the later ticks read the outcome.
        m_typed = false;
        QObject::connect(&m_poll, &QTimer::timeout, [this, password, quitAfterFailure] {
            // Ticks also come before the dialog is up or after it has closed; the cast then gives
            // null and the tick does nothing.
            auto* dialog =
                qobject_cast<vsm::shell::CVCLoginDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            namespace pui = vsm::platform::ui;
            if (!m_typed) {
                QWidget* page = dialog->ActivePage();
                pui::findControl<QLineEdit>(page, 1000)->setText("Ann");
                pui::findControl<QLineEdit>(page, 1001)->setText(QString::fromStdString(password));
                vsm::test::SaveScreenshot(*dialog, "connect-dialog");
                pui::findControl<QPushButton>(page, 1)->click();
                m_typed = true;
                return;
            }
            // Each later tick overwrites the text, so the last one seen remains for the test to
            // check after the start has ended.
            m_progress = dialog->ProgressText().toStdString();
            if (quitAfterFailure && m_progress == "Invalid username or password.")
                pui::findControl<QPushButton>(dialog->ActivePage(), 2)->click();
        });
        m_poll.start(20);
    }

    // Names, as VESMAR_LOGON_FILE, a logon file in folder holding text, the
    // user's own and private as the program requires.
    static void NameLogonFile(const vsm::test::TempFolder& folder, const std::string& text) {
        // The folder must outlive the start that reads the file. The variable stays set after this
        // call, so the tests that use it clear it once their start is over.
        const std::string logon = folder.file("logon");
        vsm::test::writeFile(logon, text);
        ::chmod(logon.c_str(), 0600);
        setenv("VESMAR_LOGON_FILE", logon.c_str(), 1);
    }

    // Starts the windowed program with a ticket whose key the stand-in does
    // not know and no server stored. Returns the logon progress window's last
    // text, saved as the screenshot progressShot; onDialog sees the Connect
    // dialog that follows, which is then quit.
    std::string StartWithTicket(const char* progressShot,
                                const std::function<void(vsm::shell::CVCLoginDialog&)>& onDialog) {
        // Removes the server that SetUp stored, so that the start can take one only from the logon
        // file or fall back to the built-in one.
        GetPreferences()->DeleteValue(kServerSection, kServerHostKey);
        GetPreferences()->DeleteValue(kServerSection, kServerPortKey);
        DeliveryRecipientMap recipients{{"amy@example.org", ""}};
        CDeliveryKeys keys;
        // Puts a new key into the map beside the recipient's address. The key exists in this
        // process alone, as nothing sends the delivery to a server.
        EXPECT_TRUE(keys.MakeDeliveryKeys(recipients));
        m_ticketKey = recipients.begin()->second;
        vsm::test::TempFolder folder;
        const std::string ticket = folder.file("song.vxn");
        vsm::test::writeFile(ticket, "Your key: " + m_ticketKey + "\n");

        std::string failure;
        // The handler refers to locals of this function, so m_poll has to be stopped before the
        // function returns and must not be started again by the test.
        QObject::connect(&m_poll, &QTimer::timeout, [&] {
            if (auto* dialog =
                    qobject_cast<vsm::shell::CVCLoginDialog*>(QApplication::activeModalWidget())) {
                onDialog(*dialog);
                dialog->OnQuit();
                return;
            }
            // Waits while the window is still animating, since its text is then not yet the
            // outcome. Once failure holds a text, the window is left alone, so it is saved and
            // cancelled a single time.
            vsm::shell::CVCLoginProgress* progress = vsm::shell::CVCLoginProgress::Open();
            if (!progress || !failure.empty() || progress->Animating())
                return;
            failure = progress->StatusText().toStdString();
            vsm::test::SaveScreenshot(*progress, progressShot);
            progress->OnCancel();
        });
        m_poll.start(20);
        int quits = 0;
        {
            const CCommandLineInfoEx line = CCommandLineInfoEx::Parse({"VesmarControl", ticket});
            CVesmarControlApp app(line, [&] {
                auto front = std::make_unique<vsm::shell::WindowedFrontEnd>(m_output);
                // The program's quit is only counted here. InitInstance returns before the receive
                // has ended, so the loop below handles events until the count shows that the
                // program is done.
                front->SetQuit([&] { ++quits; });
                return front;
            });
            EXPECT_TRUE(app.InitInstance());
            EXPECT_TRUE(vsm::test::Eventually([&] {
                QApplication::processEvents();
                return quits > 0;
            }));
            m_poll.stop();
        }
        return failure;
    }

    // The plain start, with no ticket and no options. The call to InitInstance on it returns when
    // the Connect dialog has been dealt with, so the dialog's handler has to be in place by then.
    std::unique_ptr<CVesmarControlApp> MakeApp() {
        return std::make_unique<CVesmarControlApp>(
            CCommandLineInfoEx::Parse({"VesmarControl"}),
            [this] { return vsm::shell::MakeWindowedFrontEnd(m_output); });
    }

    // Declared before the output that takes its descriptor number, as in the fixture above.
    vsm::platform::UniqueFd m_null{::open("/dev/null", O_WRONLY)};
    vsm::shell::HeadlessOutput m_output{m_null.get()};
    QTimer m_poll;
    bool m_typed = false;
    std::string m_progress;
    std::string m_ticketKey;
};

TEST_F(ConnectPage, LogsOnWithWhatTheUserTyped) {
    AnswerConnectDialog("secret", false);
    auto app = MakeApp();
    EXPECT_TRUE(app->InitInstance());
    m_poll.stop();
    ASSERT_NE(GetControlServices(), nullptr);
    EXPECT_TRUE(GetControlServices()->IsLoggedOn());
    QWidget* frame = nullptr;
    // The front end keeps its main window to itself, so the test looks for it among all top-level
    // windows of the application.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<vsm::shell::CMainFrame*>(widget))
            frame = widget;
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible()) << "the main window shows after the logon";
}

TEST_F(ConnectPage, AWrongPasswordIsShownAndQuitEndsTheStart) {
    AnswerConnectDialog("wrong", true);
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance());
    m_poll.stop();
    EXPECT_EQ(m_progress, "Invalid username or password.");
    EXPECT_TRUE(vsm::shell::UserQuit()) << "the user's Quit is no failed start";
    // The status passed in comes back unchanged when no failure was recorded. 1 goes in so that a
    // recorded failure with another number would be told apart.
    EXPECT_EQ(vsm::shell::FinalExitStatus(1), 1) << "nothing failed was recorded";
}

// A home where no server was ever set tries the built-in one: when nothing
// answers there, the Connect page says which server was tried and how to set
// another, as the delivery pages do.
TEST_F(ConnectPage, AFreshHomesFailedLogonNamesTheServerTriedAndHowToSetOne) {
    GetPreferences()->DeleteValue(kServerSection, kServerHostKey);
    GetPreferences()->DeleteValue(kServerSection, kServerPortKey);
    std::string failure;
    bool typed = false;
    QObject::connect(&m_poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<vsm::shell::CVCLoginDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        namespace pui = vsm::platform::ui;
        QWidget* page = dialog->ActivePage();
        if (!typed) {
            pui::findControl<QLineEdit>(page, 1000)->setText("Ann");
            pui::findControl<QLineEdit>(page, 1001)->setText("secret");
            pui::findControl<QPushButton>(page, 1)->click();
            typed = true;
            return;
        }
        const std::string text = dialog->ProgressText().toStdString();
        // rfind with position 0 tests whether the text starts with these words. Until it does, the
        // attempt is still going on and the next tick looks again.
        if (text.rfind("Failed to connect to server.", 0) != 0)
            return;
        failure = text;
        pui::findControl<QPushButton>(page, 2)->click();
    });
    m_poll.start(20);
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance());
    m_poll.stop();
    // The host and port are the built-in ones, so the test needs a machine where nothing answers
    // on that port.
    EXPECT_NE(failure.find("No server is set for this user yet, so the built-in localhost:8190 "
                           "was tried."),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("Settings... on the Connect page"), std::string::npos) << failure;
}

// A delivery that logs on while the start's Connect dialog is up (a ticket a
// second start handed over) ends the dialog, and the program runs on: the
// delivery's windows follow. A failed delivery makes the status 4 and says
// why on standard error, as every failure does.
TEST_F(ConnectPage, ADeliveryLogonEndsTheStartsDialogAndTheProgramRunsOn) {
    vsm::test::TempFolder folder;
    // The output writes into this file in place of standard error. The descriptor and the output
    // are declared before the application, so both are still there while it ends.
    const std::string errorsPath = folder.file("errors");
    const vsm::platform::UniqueFd errors(::open(errorsPath.c_str(), O_CREAT | O_WRONLY, 0600));
    vsm::shell::HeadlessOutput output(errors.get());
    // Posts the event as a delivery would, and only once the dialog is up. Further ticks may post
    // it again until the dialog has gone.
    QObject::connect(&m_poll, &QTimer::timeout, [] {
        if (qobject_cast<vsm::shell::CVCLoginDialog*>(QApplication::activeModalWidget()))
            vsm::ui::PostUiEvent(vsm::ui::DeliveryLoggedOn{});
    });
    m_poll.start(20);
    vsm::shell::WindowedFrontEnd* front = nullptr;
    CVesmarControlApp app(CCommandLineInfoEx::Parse({"VesmarControl"}), [&] {
        auto made = std::make_unique<vsm::shell::WindowedFrontEnd>(output);
        // The application owns the front end. The plain pointer kept here stays valid as long as
        // the application lives, and is checked for null in case the factory did not run.
        front = made.get();
        return made;
    });
    EXPECT_TRUE(app.InitInstance());
    m_poll.stop();
    EXPECT_FALSE(vsm::shell::UserQuit());
    ASSERT_NE(front, nullptr);
    front->DeliveryUi()->OnDeliveryOutcome(0x84140100, "The delivery download has failed.");
    // 0 goes in and 4 comes out: the recorded failure replaces the status that the program would
    // have ended with.
    EXPECT_EQ(vsm::shell::FinalExitStatus(0), 4);
    EXPECT_NE(vsm::test::readFile(errorsPath).find("error: The delivery download has failed.\n"),
              std::string::npos)
        << vsm::test::readFile(errorsPath);
}

// Every start's Connect dialog offers the delivery pages beside the logon
// page: a sender picks "Send Delivery", logs on and gets the send wizard.
TEST_F(ConnectPage, TheSendDeliveryPageLogsOnAndOpensTheWizard) {
    // One handler serves three moments in turn: the dialog at the start, the wizard after the
    // logon, and the dialog again once the wizard is closed. An empty tabs list marks the first,
    // and the window title marks the wizard.
    QStringList tabs;
    QString inFront;
    bool wizardShown = false;
    QObject::connect(&m_poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->windowTitle() == "Send Wizard Page 1") {
            wizardShown = true;
            vsm::test::SaveScreenshot(*modal, "send-wizard-after-logon");
            modal->close();
            return;
        }
        auto* dialog = qobject_cast<vsm::shell::CVCLoginDialog*>(modal);
        if (!dialog)
            return;
        if (!tabs.isEmpty()) {
            // Back after the wizard's cancel.
            dialog->OnQuit();
            return;
        }
        QTabWidget* sheet = dialog->Sheet();
        for (int i = 0; i < sheet->count(); ++i)
            tabs << sheet->tabText(i);
        // Read before SelectPage changes it, because the test wants the page that the program
        // itself put in front.
        inFront = sheet->tabText(sheet->currentIndex());
        // The number is not a position among the tabs, where 2 would be "Connect". The fields 1002
        // and 1003 filled below belong to the send page; the Connect page has 1000 and 1001.
        dialog->SelectPage(2);
        namespace pui = vsm::platform::ui;
        QWidget* page = dialog->ActivePage();
        pui::findControl<QLineEdit>(page, 1002)->setText("Ann");
        pui::findControl<QLineEdit>(page, 1003)->setText("secret");
        pui::findControl<QPushButton>(page, 1)->click();
    });
    m_poll.start(20);
    // Quit ends the program's loop, which this test does not run: an exit of
    // the shared application would end every later test's dialog at once.
    int quits = 0;
    CVesmarControlApp app(CCommandLineInfoEx::Parse({"VesmarControl"}), [&] {
        auto front = std::make_unique<vsm::shell::WindowedFrontEnd>(m_output);
        front->SetQuit([&] { ++quits; });
        return front;
    });
    // The result is not checked here, as what counts follows later: the wizard and the quit arrive
    // through the events handled in the wait below.
    app.InitInstance();
    EXPECT_TRUE(vsm::test::Eventually([&] {
        QApplication::processEvents();
        return wizardShown && quits > 0;
    })) << "the send wizard follows the logon, and Quit after it ends the program";
    m_poll.stop();
    EXPECT_EQ(tabs, (QStringList{"Send Delivery", "Receive Delivery", "Connect"}));
    EXPECT_EQ(inFront, "Connect") << "a plain start offers the collaboration logon first";
}

// A start that names what to send shows the Send Delivery page in front.
TEST_F(ConnectPage, AStartNamingASourceShowsTheSendPage) {
    QString inFront;
    QObject::connect(&m_poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<vsm::shell::CVCLoginDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        inFront = dialog->Sheet()->tabText(dialog->Sheet()->currentIndex());
        dialog->OnQuit();
    });
    m_poll.start(20);
    const CCommandLineInfoEx line =
        CCommandLineInfoEx::Parse({"VesmarControl", "-deliverySource", "/tmp"});
    // The line goes in twice, once to the application and once to the maker of the front end,
    // which picks the page in front by it. It is declared first so that the reference to it holds
    // for as long as the application does.
    CVesmarControlApp app(line, [&] { return vsm::shell::MakeWindowedFrontEnd(m_output, line); });
    EXPECT_FALSE(app.InitInstance());
    m_poll.stop();
    EXPECT_EQ(inFront, "Send Delivery");
}

// A ticket opened in a home that names no server: the failure says what is
// missing, and Cancel leaves the key on the Receive Delivery page until the
// user drops it.
TEST_F(ConnectPage, ATicketWithoutAServerSaysSoAndKeepsItsKey) {
    // The built-in server, where nothing listens.
    std::string keyShown;
    QString inFront;
    const std::string failure =
        StartWithTicket("logon-progress-no-server", [&](vsm::shell::CVCLoginDialog& dialog) {
            inFront = dialog.Sheet()->tabText(dialog.Sheet()->currentIndex());
            // A page without this field leaves keyShown empty. The comparison with the ticket's
            // key then fails, where using a null field would crash the whole run.
            if (auto* edit = vsm::platform::ui::findControl<QLineEdit>(dialog.ActivePage(), 1156))
                keyShown = edit->text().toStdString();
            vsm::test::SaveScreenshot(dialog, "connect-dialog-kept-key");
        });
    EXPECT_NE(failure.find("No server is set"), std::string::npos) << failure;
    EXPECT_EQ(inFront, "Receive Delivery");
    // StartWithTicket leaves the key it made in m_ticketKey, so the page is compared with the key
    // of this very ticket.
    EXPECT_EQ(keyShown, m_ticketKey) << "the ticket's key waits on the page";
}

// A start by ticket logs on without the Connect dialog: the logon file's
// server is the one it reaches, as the headless program's does, not the
// stored one (here none).
TEST_F(ConnectPage, ATicketStartReachesTheServerTheLogonFileNames) {
    vsm::test::TempFolder folder;
    NameLogonFile(folder, "user=ann\npassword=secret\nserver=127.0.0.1\nport=" +
                              std::to_string(SharedStand().Port()) + "\n");
    const std::string failure =
        StartWithTicket("logon-progress-logon-file-server", [](vsm::shell::CVCLoginDialog&) {});
    // Cleared before the checks, so that a failed check cannot leave the variable behind.
    unsetenv("VESMAR_LOGON_FILE");
    // The stand-in knows no such delivery: the key is refused there.
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(failure.find("No server is set"), std::string::npos) << failure;
    // The server from the file has also been written into the preferences, which were empty when
    // the start began.
    EXPECT_EQ(GetPreferences()->GetString(kServerSection, kServerHostKey, ""), "127.0.0.1");
    EXPECT_EQ(GetPreferences()->GetLong(kServerSection, kServerPortKey, 0), SharedStand().Port());
}

// A logon file whose server cannot be stored (a home on a full disk) must not
// log on to the server the preferences still hold: the Connect page asks.
TEST_F(ConnectPage, ALogonFileWhoseServerCannotBeSavedShowsTheConnectPage) {
    vsm::test::TempFolder folder;
    // The stored server is the stand-in, where these would be accepted.
    NameLogonFile(folder, "user=ann\npassword=secret\nserver=127.0.0.2\nport=1\n");
    // Lies in a temporary folder apart from the home, so the message can still be written while
    // the home is full.
    const std::string said = folder.file("output");
    vsm::platform::UniqueFd outputFile(::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    vsm::shell::HeadlessOutput output(outputFile.get());

    bool asked = false;
    QObject::connect(&m_poll, &QTimer::timeout, [&asked] {
        if (auto* dialog =
                qobject_cast<vsm::shell::CVCLoginDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            // Button 2 leaves the page without a logon. That ends the dialog's loop and lets
            // InitInstance return false.
            vsm::platform::ui::findControl<QPushButton>(dialog->ActivePage(), 2)->click();
        }
    });
    m_poll.start(20);
    // Starts as true, so the check below passes only if InitInstance really returned false.
    bool started = true;
    {
        const FullHome full;
        CVesmarControlApp app(CCommandLineInfoEx::Parse({"VesmarControl"}),
                              [&output] { return vsm::shell::MakeWindowedFrontEnd(output); });
        started = app.InitInstance();
        m_poll.stop();
        // The services may not exist at all at this point, so the pointer is tested first.
        EXPECT_FALSE(GetControlServices() && GetControlServices()->IsLoggedOn());
    }
    unsetenv("VESMAR_LOGON_FILE");
    EXPECT_FALSE(started) << "the user cancelled the Connect page";
    EXPECT_TRUE(asked);
    EXPECT_NE(vsm::test::readFile(said).find(
                  "the server the logon file names cannot be saved in the preferences"),
              std::string::npos)
        << vsm::test::readFile(said);
}

// A start by ticket logs on without the Connect dialog: when the logon file's
// server cannot be stored, the receive would reach the stored one (here the
// stand-in) with the user's key. The start ends instead, saying why.
TEST_F(ConnectPage, ATicketStartWhoseLogonFileServerCannotBeSavedReachesNoServer) {
    DeliveryRecipientMap recipients{{"amy@example.org", ""}};
    CDeliveryKeys keys;
    ASSERT_TRUE(keys.MakeDeliveryKeys(recipients));
    vsm::test::TempFolder folder;
    const std::string ticket = folder.file("song.vxn");
    vsm::test::writeFile(ticket, "Your key: " + recipients.begin()->second + "\n");
    NameLogonFile(folder, "user=ann\npassword=secret\nserver=127.0.0.2\nport=1\n");
    const std::string said = folder.file("output");
    vsm::platform::UniqueFd outputFile(::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    vsm::shell::HeadlessOutput output(outputFile.get());

    bool reached = false;
    // Closes whatever window turns up, although none is expected. Without this a start that goes
    // wrong would wait in a dialog and hang the run instead of failing the checks.
    QObject::connect(&m_poll, &QTimer::timeout, [&reached] {
        if (auto* dialog =
                qobject_cast<vsm::shell::CVCLoginDialog*>(QApplication::activeModalWidget())) {
            dialog->OnQuit();
            return;
        }
        if (vsm::shell::CVCLoginProgress* progress = vsm::shell::CVCLoginProgress::Open()) {
            // Noted as soon as the progress window exists, whatever comes of the attempt, since
            // the mere try already uses the key.
            reached = true;
            if (!progress->Animating())
                progress->OnCancel();
        }
    });
    m_poll.start(20);
    bool started = true;
    int quits = 0;
    {
        const FullHome full;
        CVesmarControlApp app(CCommandLineInfoEx::Parse({"VesmarControl", ticket}), [&] {
            auto front = std::make_unique<vsm::shell::WindowedFrontEnd>(output);
            front->SetQuit([&] { ++quits; });
            return front;
        });
        started = app.InitInstance();
        // A start that ended has no quit to wait for. The wait serves the case where the start
        // went on against expectation, to let it finish before the application is destroyed.
        if (started)
            vsm::test::Eventually([&] {
                QApplication::processEvents();
                return quits > 0;
            });
        m_poll.stop();
    }
    unsetenv("VESMAR_LOGON_FILE");
    EXPECT_FALSE(started);
    EXPECT_FALSE(reached) << "the receive logged on to the stored server";
    // The failure is recorded for the process, so even a status of 0 passed in turns into that of
    // a failed start.
    EXPECT_EQ(vsm::shell::FinalExitStatus(0),
              static_cast<int>(vsm::shell::ExitStatus::StartFailed));
    EXPECT_NE(vsm::test::readFile(said).find("error: the server the logon file names cannot be "
                                             "saved in the preferences"),
              std::string::npos)
        << vsm::test::readFile(said);
}

} // namespace

namespace {

// A start by another user finds no window of this user to hand over to.
VSM_TEST_CHILD(handOverAsAnotherUser) {
    // The group is changed first, since the process may no longer do so once it has given up its
    // user. A status of 2 stands for a failed preparation, to keep it apart from 1, a copy that
    // was found.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
        return 2;
    const CCommandLineInfoEx line = CCommandLineInfoEx::Parse({"VesmarControl", "-umaWnd", "99"});
    return vsm::shell::HandOverToRunningCopy(line) == vsm::shell::HandOver::NoCopy ? 0 : 1;
}

// A running copy, holding the user's instance lock, that ends as a hand-over
// reaches it, before it answers (as a copy that is closing would).
VSM_TEST_CHILD(copyEndingOnHandOver) {
    // Set before the lock is taken, so that this process and the second start meet in the same
    // runtime folder.
    setenv("XDG_RUNTIME_DIR", args.at(0).c_str(), 1);
    // The lock stays with this process until it ends, so a second start cannot become the user's
    // copy while this one lives.
    const vsm::platform::InstanceLock lock = vsm::platform::InstanceLock::tryTake("VesmarControl");
    if (!lock.held())
        return 2;
    const auto copy = vsm::platform::createWindow("VesmarDelivery  ",
                                                  [](vsm::platform::WindowHandle, uint32_t message,
                                                     vsm::platform::WParam, vsm::platform::LParam) {
                                                      // Ends the process in the middle of the message, so
                                                      // no answer goes back. The status 0 tells the test
                                                      // that the block did arrive.
                                                      if (message == vsm::platform::WM_COPYDATA)
                                                          ::_exit(0);
                                                      return vsm::platform::MessageResult(0);
                                                  });
    if (copy == 0)
        return 2;
    // Written once the window exists. The test waits for this file, and a second start launched
    // earlier might find no window.
    vsm::test::writeFile(args.at(1), "ready\n");
    vsm::platform::Message message;
    while (vsm::platform::getMessage(message))
        vsm::platform::dispatchMessage(message);
    // Reached only when the loop ends by itself, which means that no block came.
    return 3;
}

// A second start: 0 when it runs as the user's copy, 1 when it handed over.
VSM_TEST_CHILD(secondStart) {
    setenv("XDG_RUNTIME_DIR", args.at(0).c_str(), 1);
    const vsm::shell::SingleInstance instance = vsm::shell::ClaimSingleInstance(
        CCommandLineInfoEx::Parse({"VesmarControl", "-umaWnd", "1234"}));
    using Outcome = vsm::shell::SingleInstance::Outcome;
    // Both are required: the outcome says that this start goes on, and the lock shows that it is
    // now the user's only copy.
    if (instance.outcome == Outcome::Run && instance.lock.held())
        return 0;
    return instance.outcome == Outcome::HandedOver ? 1 : 2;
}

// The second start finds the copy, hands over its block and loses the copy before an answer comes.
// It must then take the freed lock and run itself, for otherwise the host's request would vanish
// with the copy.
TEST(ClaimSingleInstance, AHandOverTheCopyNeverAnsweredLeavesThisStartToRun) {
    vsm::test::TempFolder folder;
    const std::string runtime = folder.file("run");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::string ready = folder.file("ready");
    auto copy = vsm::test::ChildProcess::start("copyEndingOnHandOver", {runtime, ready});
    ASSERT_TRUE(vsm::test::Eventually([&] { return ::access(ready.c_str(), F_OK) == 0; }, 30000));
    auto second = vsm::test::ChildProcess::start("secondStart", {runtime});
    // Bounds the wait, so that a second start that hangs shows up as a failed check and not as a
    // stuck run.
    if (!second.waitFor(60000))
        second.kill(SIGKILL);
    EXPECT_EQ(second.wait(), 0) << "the host's start is not lost with the copy that ended";
    EXPECT_EQ(copy.wait(), 0) << "the copy was reached";
}

// A running copy, holding the user's instance lock, whose window takes a
// hand-over and never answers (as a stopped or busy copy would).
VSM_TEST_CHILD(copyNeverAnswering) {
    setenv("XDG_RUNTIME_DIR", args.at(0).c_str(), 1);
    const vsm::platform::InstanceLock lock = vsm::platform::InstanceLock::tryTake("VesmarControl");
    if (!lock.held())
        return 2;
    // Copied into the handler by value, so the handler does not depend on args.
    const std::string reached = args.at(2);
    const auto copy = vsm::platform::createWindow(
        "VesmarDelivery  ", [reached](vsm::platform::WindowHandle, uint32_t message,
                                      vsm::platform::WParam, vsm::platform::LParam) {
            if (message == vsm::platform::WM_COPYDATA) {
                // Written before the endless wait, as the sign that a second start is now waiting
                // for the answer.
                vsm::test::writeFile(reached, "reached\n");
                // pause returns after a handled signal, so the loop keeps the handler from
                // answering even then.
                for (;;)
                    ::pause();
            }
            return vsm::platform::MessageResult(0);
        });
    if (copy == 0)
        return 2;
    vsm::test::writeFile(args.at(1), "ready\n");
    vsm::platform::Message message;
    while (vsm::platform::getMessage(message))
        vsm::platform::dispatchMessage(message);
    return 3;
}

// A second start as main makes it: the termination signals blocked first, a
// claim of the given limit in milliseconds. 3 when the copy did not answer.
VSM_TEST_CHILD(secondStartBounded) {
    setenv("XDG_RUNTIME_DIR", args.at(0).c_str(), 1);
    // Made before the claim, as main does, so that the signals are already under its control when
    // the claim begins to wait.
    vsm::shell::TerminationSignals termination;
    const vsm::shell::SingleInstance instance = vsm::shell::ClaimSingleInstance(
        CCommandLineInfoEx::Parse({"VesmarControl", "-umaWnd", "1234"}),
        std::chrono::milliseconds(std::stoi(args.at(1))));
    using Outcome = vsm::shell::SingleInstance::Outcome;
    return instance.outcome == Outcome::CopyNotAnswering ? 3 : 1;
}

// Keeps a copy in a process of its own that accepts a block and then falls silent. The copy says
// through two files how far it is: m_ready once its window exists, m_reached once a block has come
// in. The tests run a second start against it in the same runtime folder.
class SilentCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
        // Started here and not with the members, because the runtime folder has to exist first.
        m_copy.emplace(
            vsm::test::ChildProcess::start("copyNeverAnswering", {m_runtime, m_ready, m_reached}));
        ASSERT_TRUE(
            vsm::test::Eventually([&] { return ::access(m_ready.c_str(), F_OK) == 0; }, 30000));
    }
    // Also runs when SetUp has failed, so the copy may be missing. A stopped handler would not end
    // by itself, hence SIGKILL; the wait afterwards collects the ended process.
    void TearDown() override {
        if (m_copy) {
            m_copy->kill(SIGKILL);
            m_copy->wait();
        }
    }

    vsm::test::TempFolder m_folder;
    // The paths are built from m_folder, which therefore has to stay declared above them.
    const std::string m_runtime = m_folder.file("run");
    const std::string m_ready = m_folder.file("ready");
    const std::string m_reached = m_folder.file("reached");
    std::optional<vsm::test::ChildProcess> m_copy;
};

TEST_F(SilentCopy, ASecondStartGivesUpWithinItsLimit) {
    // The limit of 1.5 seconds is far below the minute the test allows, so running out of that
    // minute means the limit was not kept.
    auto second = vsm::test::ChildProcess::start("secondStartBounded", {m_runtime, "1500"});
    const bool ended = second.waitFor(60000);
    if (!ended)
        second.kill(SIGKILL);
    EXPECT_TRUE(ended) << "the hand-over waited without bound";
    EXPECT_EQ(second.wait(), 3) << "a copy that takes the block and never answers is not answering";
}

TEST_F(SilentCopy, ATerminationSignalEndsASecondStartThatWaits) {
    // Ten minutes, far longer than the 30 seconds allowed after the signal, so an end within that
    // time comes from the signal and not from the limit.
    auto second = vsm::test::ChildProcess::start("secondStartBounded", {m_runtime, "600000"});
    ASSERT_TRUE(
        vsm::test::Eventually([&] { return ::access(m_reached.c_str(), F_OK) == 0; }, 30000));
    second.kill(SIGTERM);
    const bool ended = second.waitFor(30000);
    if (!ended)
        second.kill(SIGKILL);
    EXPECT_TRUE(ended) << "SIGTERM did not end a start waiting for the copy";
    EXPECT_NE(second.wait(), 0);
}

TEST(HandOverToRunningCopy, AnotherUsersStartIsRefused) {
    // Only root can start a child that changes to another user, so elsewhere the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to start a process as another user";
    int received = 0;
    const auto copy = vsm::platform::createWindow(
        "VesmarDelivery  ", [&](vsm::platform::WindowHandle, uint32_t message,
                                vsm::platform::WParam, vsm::platform::LParam) {
            // Adds 1 for a block and 0 for any other message.
            received += message == vsm::platform::WM_COPYDATA;
            return vsm::platform::MessageResult(1);
        });
    ASSERT_NE(copy, 0u);
    auto child = vsm::test::ChildProcess::start("handOverAsAnotherUser");
    EXPECT_EQ(child.wait(), 0) << "the other user's start found no running copy";
    vsm::platform::destroyWindow(copy);
    EXPECT_EQ(received, 0);
}

// A hand-over block as a process that reaches the running copy's socket
// sends it: "same" as this user, "other" as another user. 0 when the
// outcome is the one expected: delivered and taken for the same user, the
// connection closed unanswered for another.
VSM_TEST_CHILD(sendHandOverFrame) {
    // The arguments are the socket's path, the window's handle and the kind of sender. A status of
    // 2 marks a failed preparation, 1 an outcome other than the expected one.
    const bool other = args.at(2) == "other";
    if (other) {
        // The listener sees the effective user; the file-system user stays
        // root so that the socket can be reached, as it could be once a
        // folder's mode was loosened.
        if (::setegid(65534) != 0 || ::seteuid(65534) != 0)
            return 2;
        ::setfsuid(0);
        // setfsuid does not report failure. Called with -1 it changes nothing and returns the user
        // now in force, which shows whether the call before it worked. That call has to follow
        // seteuid, which sets the file-system user as well.
        if (::setfsuid(static_cast<uid_t>(-1)) != 0)
            return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = args.at(0);
    // The field must also hold the closing zero, so a path as long as the field is already too
    // long. The copy below then takes size plus 1 bytes.
    if (path.size() >= sizeof address.sun_path)
        return 2;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    vsm::platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 2;
    // 0x3039 is 12345, a host handle in the four bytes that a real hand-over uses, the highest
    // byte first.
    uint8_t block[4] = {0, 0, 0x30, 0x39};
    // The fixed header goes out first and names the window, the message, the tag and the length of
    // the block; the block's bytes follow it on the same connection.
    vsm::platform::LinkRequest request{vsm::platform::kLinkRequestMagic,
                                       vsm::platform::kLinkSend,
                                       static_cast<uint32_t>(std::stoul(args.at(1))),
                                       vsm::platform::WM_COPYDATA,
                                       0,
                                       0,
                                       vsm::shell::VC_COPYDATA_HOST,
                                       sizeof block};
    // A refused sender may find the connection closed before it wrote.
    (void)::send(socket.get(), &request, sizeof request, MSG_NOSIGNAL);
    (void)::send(socket.get(), block, sizeof block, MSG_NOSIGNAL);
    vsm::platform::LinkReply reply{};
    // A connection closed by the listener ends the read early, so a short count means that there
    // was no answer.
    const bool answered =
        vsm::platform::readFull(socket.get(), &reply, sizeof reply) == sizeof reply;
    if (other) {
        // Root again, so that a leak checker at exit may still inspect this
        // process.
        if (::seteuid(0) != 0 || ::setegid(0) != 0)
            return 2;
        ::prctl(PR_SET_DUMPABLE, 1);
        // For the other user any complete answer is a failure, even one that reports a refusal:
        // the connection has to close without a word.
        return answered ? 1 : 0;
    }
    // The same user needs more than an answer: the block must be marked as delivered, and the
    // result must be the 1 that the window's handler returned.
    return answered && reply.status == vsm::platform::kLinkDelivered && reply.result == 1 ? 0 : 1;
}

TEST(HandOverToRunningCopy, ABlockFromAnotherUsersProcessIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to send as another user";
    std::vector<std::vector<uint8_t>> received;
    const auto copy = vsm::platform::createWindow(
        "VesmarDelivery  ", [&](vsm::platform::WindowHandle, uint32_t message,
                                vsm::platform::WParam, vsm::platform::LParam lParam) {
            if (message != vsm::platform::WM_COPYDATA)
                return vsm::platform::MessageResult(0);
            received.push_back(vsm::platform::copyDataBytes(
                *reinterpret_cast<const vsm::platform::CopyData*>(lParam)));
            return vsm::platform::MessageResult(1);
        });
    ASSERT_NE(copy, 0u);
    // Asked for after the window has been made, and checked, since the child connects to this path
    // directly without searching for a window.
    const std::string socket = vsm::platform::processLink::listenerPath();
    ASSERT_FALSE(socket.empty());
    // The run as the same user comes first and shows that the hand-built frame is accepted. The
    // silence towards the other user can then be put down to the user and not to a malformed
    // frame.
    for (const char* sender : {"same", "other"}) {
        SCOPED_TRACE(sender);
        received.clear();
        auto child = vsm::test::ChildProcess::start("sendHandOverFrame",
                                                    {socket, std::to_string(copy), sender});
        // This thread runs the window's sends while the child waits.
        const bool ended = vsm::test::Eventually(
            [&] {
                // The window belongs to this thread, so its messages have to be dispatched here. A
                // plain wait for the child would block both sides, as the child itself waits for
                // the answer. waitFor(0) merely looks whether it has ended.
                vsm::platform::dispatchPendingMessages();
                return child.waitFor(0);
            },
            30000);
        if (!ended)
            child.kill(SIGKILL);
        EXPECT_EQ(child.wait(), 0);
        // Runs once more after the child has ended, so a block that came in late is counted as
        // well and cannot slip past the check for the other user.
        vsm::platform::dispatchPendingMessages();
        const size_t expected = std::string(sender) == "same" ? 1 : 0;
        EXPECT_EQ(received.size(), expected);
    }
    vsm::platform::destroyWindow(copy);
}

} // namespace
