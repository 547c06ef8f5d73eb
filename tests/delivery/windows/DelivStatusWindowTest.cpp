// The delivery status window, offscreen, over a recording host: its progress,
// status text, details, the Pause and Cancel flows and a second start's
// hand-over.
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/windows/DelivStatusHost.h"
#include "delivery/windows/DelivStatusWindowWin.h"
#include "foundation/BigEndian.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/MacProgressCtrl.h"
#include "platform/ui/SpinningArrows.h"
#include "platform/window/Window.h"
#include "tests/support/QtTestApplication.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

namespace pui = vsm::platform::ui;
using Calls = std::vector<std::string>;

constexpr int kPause = 1169;
constexpr int kCancel = 1043;
constexpr int kDetails = 1176;
constexpr int kSaveSummary = 1178;
constexpr int kDetailsBox = 1166;
constexpr int kGroup = 1179;
constexpr int kStatusLabel = 1042;
constexpr int kProgress = 1170;
constexpr int kReconnecting = 1177;
constexpr int kArrows = 1204;

class RecordingHost final : public IDelivStatusHost {
public:
    AppMode mode = APP_MODE_SEND_DELIVERY;
    bool loggedOn = true;
    bool paused = false;
    bool confirmCancel = true;
    bool modal = false;
    bool confirmAbort = true;
    // Runs while a question is up, as its message loop would.
    std::function<void()> whileAsking;
    Calls calls;

    AppMode Mode() override { return mode; }
    std::string DeliveryName() override { return "Song"; }
    bool IsLoggedOn() override { return loggedOn; }
    bool IsPaused() override { return paused; }
    void SetPaused(bool p) override {
        paused = p;
        calls.push_back(p ? "SetPaused(1)" : "SetPaused(0)");
    }
    void Logoff() override {
        loggedOn = false;
        calls.push_back("Logoff");
    }
    bool ConfirmCancel() override {
        calls.push_back("ConfirmCancel");
        if (whileAsking)
            whileAsking();
        return confirmCancel;
    }
    void OfferSummary(const std::string& name) override {
        calls.push_back("OfferSummary(" + name + ")");
    }
    void SaveSummary(const std::string& name) override {
        calls.push_back("SaveSummary(" + name + ")");
    }
    void OpenFolder() override { calls.push_back("OpenFolder"); }
    void ShowLoginDialog(int32_t page) override {
        calls.push_back("ShowLoginDialog(" + std::to_string(page) + ")");
    }
    void Quit() override { calls.push_back("Quit"); }
    void SavePlacement(const QWidget&) override { calls.push_back("SavePlacement"); }
    void RestorePlacement(QWidget&) override {}
    bool IsModal() override { return modal; }
    bool ConfirmAbort(AppMode wanted) override {
        calls.push_back(wanted == APP_MODE_RECEIVE_DELIVERY ? "ConfirmAbort(RCV)"
                                                            : "ConfirmAbort(COL)");
        if (whileAsking)
            whileAsking();
        return confirmAbort;
    }
    void LinkHost(vsm::platform::WindowHandle host) override {
        calls.push_back("LinkHost(" + std::to_string(host) + ")");
    }
    void OpenDeliveryFile(const std::string& path) override {
        calls.push_back("OpenDeliveryFile(" + path + ")");
    }
    void OpenHandedOverFile(const std::string& path) override {
        calls.push_back("OpenHandedOverFile(" + path + ")");
    }
};

// Counts the status texts posted to the window.
class PostedTexts final : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == CDelivStatusWindowWin::StatusTextEventType())
            ++count;
        return false;
    }
};

// Runs what was posted, deletions included.
void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class StatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = static_cast<CDelivStatusWindowWin*>(CreateDelivStatusWindow(m_host));
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        delete m_window.data();
        Flush();
        EXPECT_EQ(IDelivStatusWindow::GetInstance(), nullptr);
    }
    template <typename T> T* Control(int id) {
        T* control = pui::findControl<T>(m_window.data(), id);
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    void Click(int id) { QTest::mouseClick(Control<QPushButton>(id), Qt::LeftButton); }
    // What the window asked of its host since the last look.
    Calls Take() {
        Calls calls;
        calls.swap(m_host.calls);
        return calls;
    }
    bool Gone() {
        Flush();
        return m_window.isNull() && IDelivStatusWindow::GetInstance() == nullptr;
    }

    RecordingHost m_host;
    QPointer<CDelivStatusWindowWin> m_window;
};

TEST_F(StatusWindowTest, StartsCompactAndRegistered) {
    EXPECT_EQ(IDelivStatusWindow::GetInstance(), m_window.data());
    EXPECT_EQ(CreateDelivStatusWindow(m_host), m_window.data());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->windowTitle(), "Delivery Status");
    EXPECT_FALSE(m_window->DetailsShown());
    EXPECT_FALSE(Control<QPlainTextEdit>(kDetailsBox)->isVisible());
    EXPECT_FALSE(Control<QLabel>(kReconnecting)->isVisible());
    EXPECT_FALSE(Control<pui::SpinningArrows>(kArrows)->isVisible());
    EXPECT_EQ(Control<QPushButton>(kDetails)->text(), "&Details >>");
    // A second start finds it by its title.
    EXPECT_EQ(vsm::platform::findWindow("Delivery Status"), m_window->Handle());
}

TEST_F(StatusWindowTest, ProgressSetsTheTitleAndIndeterminateModeHoldsIt) {
    auto* bar = Control<pui::MacProgressCtrl>(kProgress);
    const struct {
        int32_t percent;
        const char* title;
        int position;
        bool busy;
    } steps[] = {
        {40, "40% Complete", 40, false},
        {150, "100% Complete", 150, false}, // the bar takes it as it is
        {-3, "100% Complete", 150, false},  // other negatives change nothing
        {-1, "100% Complete", 150, true},   // moving stripes
        {70, "100% Complete", 150, true},   // ignored while they move
        {-2, "100% Complete", 150, false},  // back to a range of 0..100
        {70, "70% Complete", 70, false},
    };
    for (const auto& step : steps) {
        m_window->SetProgress(step.percent);
        EXPECT_EQ(m_window->windowTitle().toStdString(), step.title) << step.percent;
        EXPECT_EQ(bar->GetPos(), step.position) << step.percent;
        EXPECT_EQ(m_window->IsProgressBusy(), step.busy) << step.percent;
    }
    m_window->ShowProgress(false);
    EXPECT_EQ(m_window->windowTitle(), "VesmarDelivery Idle");
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(StatusWindowTest, StatusTextIsPostedOnceAndCut) {
    PostedTexts posted;
    m_window->installEventFilter(&posted);
    m_window->SetStatusText("Uploading");
    Flush();
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(Control<QLabel>(kStatusLabel)->text(), "Uploading");
    m_window->SetStatusText("Uploading");
    Flush();
    EXPECT_EQ(posted.count, 1);

    // 254 ASCII bytes and a two-byte character: the cut does not split it.
    const std::string long_text = std::string(254, 'a') + "\xC3\xA9" + "tail";
    m_window->SetStatusText(long_text);
    Flush();
    EXPECT_EQ(m_window->StatusText().toStdString(), std::string(254, 'a'));
    m_window->removeEventFilter(&posted);
}

// A receive shows the sender's delivery name, name and message: an override
// or a line separator in them shows as a mark instead of reordering or
// splitting a row.
TEST_F(StatusWindowTest, TheSendersTextsShowOverridesAndSeparatorsAsMarks) {
    const std::string rlo = "\xE2\x80\xAE", separator = "\xE2\x80\xA8", mark = "\xEF\xBF\xBD";
    m_window->SetStatusText("Receiving Mix" + rlo + "3pm.exe");
    Flush();
    EXPECT_EQ(Control<QLabel>(kStatusLabel)->text().toStdString(),
              "Receiving Mix" + mark + "3pm.exe");
    m_window->SetDetailsText("Name:  Mix" + rlo + "3pm.exe\r\nSender:  eve" + separator +
                             "Sender:  bob\r\n\r\nMessage:  <b>hi</b>");
    EXPECT_EQ(Control<QPlainTextEdit>(kDetailsBox)->toPlainText().toStdString(),
              "Name:  Mix" + mark + "3pm.exe\nSender:  eve" + mark +
                  "Sender:  bob\n\nMessage:  <b>hi</b>");
}

TEST_F(StatusWindowTest, DetailsGrowAndShrinkTheWindow) {
    auto* group = Control<QGroupBox>(kGroup);
    auto* pause = Control<QPushButton>(kPause);
    auto* cancel = Control<QPushButton>(kCancel);
    const QSize window = m_window->size();
    const int groupHeight = group->height();
    const int pauseY = pause->y();
    const int cancelY = cancel->y();

    Click(kDetails);
    EXPECT_TRUE(m_window->DetailsShown());
    EXPECT_EQ(m_window->height(), window.height() + 159);
    EXPECT_EQ(m_window->width(), window.width());
    EXPECT_EQ(group->height(), groupHeight + 159);
    EXPECT_EQ(pause->y(), pauseY + 159);
    EXPECT_EQ(cancel->y(), cancelY + 159);
    EXPECT_TRUE(Control<QPlainTextEdit>(kDetailsBox)->isVisible());
    EXPECT_TRUE(Control<QPushButton>(kSaveSummary)->isVisible());
    EXPECT_EQ(Control<QPushButton>(kDetails)->text(), "<< &Details");
    // Every control stays inside the grown window.
    for (QWidget* child : m_window->findChildren<QWidget*>()) {
        if (child->isVisible()) {
            EXPECT_TRUE(m_window->rect().contains(
                QRect(child->mapTo(m_window.data(), QPoint(0, 0)), child->size())))
                << child->objectName().toStdString();
        }
    }

    Click(kSaveSummary);
    EXPECT_EQ(Take(), Calls{"SaveSummary(Song)"});

    Click(kDetails);
    EXPECT_EQ(m_window->size(), window);
    EXPECT_EQ(group->height(), groupHeight);
    EXPECT_EQ(pause->y(), pauseY);
    EXPECT_FALSE(Control<QPlainTextEdit>(kDetailsBox)->isVisible());
}

TEST_F(StatusWindowTest, PauseTogglesAndCloseEndsTheSession) {
    // Alt+P presses it as the user first sees it, and Alt+R once it reads
    // Resume; the mnemonic stays through every toggle.
    EXPECT_EQ(Control<QPushButton>(kPause)->text(), "&Pause");
    for (int round = 0; round < 2; ++round) {
        Click(kPause);
        EXPECT_EQ(Take(), Calls{"SetPaused(1)"});
        EXPECT_EQ(Control<QPushButton>(kPause)->text(), "&Resume");
        Click(kPause);
        EXPECT_EQ(Take(), Calls{"SetPaused(0)"});
        EXPECT_EQ(Control<QPushButton>(kPause)->text(), "&Pause");
    }

    // A finished receive offers Close in its place, which brings back the
    // Receive Delivery page.
    delete m_window.data();
    m_host.mode = APP_MODE_RECEIVE_DELIVERY;
    m_window = static_cast<CDelivStatusWindowWin*>(CreateDelivStatusWindow(m_host));
    Take();
    m_window->SetPauseText("Close");
    Click(kPause);
    EXPECT_EQ(Take(), (Calls{"OpenFolder", "Logoff", "SavePlacement", "ShowLoginDialog(3)"}));
    EXPECT_TRUE(Gone());
}

TEST_F(StatusWindowTest, PauseSaysPausedAtOnceAndResumeBringsBackTheText) {
    auto* label = Control<QLabel>(kStatusLabel);
    m_window->SetStatusText("Posting");
    Flush();
    // No progress report follows a stalled transfer's pause.
    Click(kPause);
    EXPECT_EQ(label->text(), "Paused");
    EXPECT_EQ(m_window->StatusText(), "Paused");
    Click(kPause);
    EXPECT_EQ(label->text(), "Posting");

    // A report that came during the pause stays after it.
    Click(kPause);
    m_window->SetStatusText("Finishing");
    Flush();
    Click(kPause);
    EXPECT_EQ(label->text(), "Finishing");
    EXPECT_EQ(Take(), (Calls{"SetPaused(1)", "SetPaused(0)", "SetPaused(1)", "SetPaused(0)"}));
}

TEST_F(StatusWindowTest, QuitLogsOffOpensTheFolderAndEndsTheProgram) {
    m_window->SetCancelText("Quit");
    EXPECT_TRUE(Control<QPushButton>(kCancel)->isDefault());
    Click(kCancel);
    EXPECT_EQ(Take(), (Calls{"Logoff", "SavePlacement", "OpenFolder", "Quit"}));
    EXPECT_TRUE(Gone());
}

TEST_F(StatusWindowTest, CancelAnsweredNoKeepsTheDeliveryButNoLongerOffersTheSummary) {
    m_host.confirmCancel = false;
    Click(kCancel);
    EXPECT_EQ(Take(), Calls{"ConfirmCancel"});
    EXPECT_FALSE(Gone());

    // The session ended since; the window's close box closes it.
    m_host.loggedOn = false;
    m_window->SetCancelText("Close");
    m_window->close();
    EXPECT_EQ(Take(), (Calls{"SavePlacement", "ShowLoginDialog(0)", "OpenFolder"}));
    EXPECT_TRUE(Gone());
}

TEST_F(StatusWindowTest, CancelFlows) {
    // Each from a new window: the session's state and the answer.
    const struct {
        AppMode mode;
        bool loggedOn;
        Calls calls;
    } cases[] = {
        {APP_MODE_SEND_DELIVERY,
         true,
         {"ConfirmCancel", "Logoff", "SavePlacement", "ShowLoginDialog(0)", "OpenFolder"}},
        // A send whose session ended offers its summary.
        {APP_MODE_SEND_DELIVERY,
         false,
         {"OfferSummary(Song)", "SavePlacement", "ShowLoginDialog(0)", "OpenFolder"}},
        // A receive's window brings back the Receive Delivery page.
        {APP_MODE_RECEIVE_DELIVERY,
         true,
         {"ConfirmCancel", "Logoff", "SavePlacement", "ShowLoginDialog(3)", "OpenFolder"}},
        {APP_MODE_RECEIVE_DELIVERY, false, {"SavePlacement", "ShowLoginDialog(3)", "OpenFolder"}},
    };
    delete m_window.data();
    for (const auto& c : cases) {
        m_host.mode = c.mode;
        m_host.loggedOn = c.loggedOn;
        m_window = static_cast<CDelivStatusWindowWin*>(CreateDelivStatusWindow(m_host));
        Take();
        Click(kCancel);
        EXPECT_EQ(Take(), c.calls) << c.mode << " " << c.loggedOn;
        EXPECT_TRUE(Gone());
    }
}

// The window closed while its cancel question was up: the answer does
// nothing more, whether the window still waits for its deletion or is gone.
TEST_F(StatusWindowTest, CancelPressedAgainWhileItsQuestionIsUpAsksNoSecondQuestion) {
    // A second SIGUSR2 while the first one's question waits for its answer.
    int asked = 0;
    bool pressedAgain = false;
    m_host.confirmCancel = false;
    m_host.whileAsking = [&] {
        if (asked++ != 0)
            return;
        pressedAgain = m_window->PressCancel();
        Flush();
    };
    EXPECT_TRUE(m_window->PressCancel());
    Flush();
    EXPECT_TRUE(pressedAgain);
    EXPECT_EQ(Take(), Calls{"ConfirmCancel"});
    EXPECT_FALSE(Gone());
}

TEST_F(StatusWindowTest, CancelAnsweredAfterTheWindowClosedDoesNothingMore) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted);
        m_host.whileAsking = [this, deleted] {
            m_window->CloseForShutdown();
            if (deleted)
                Flush();
        };
        Click(kCancel);
        EXPECT_EQ(Take(), (Calls{"ConfirmCancel", "SavePlacement", "Quit"}));
        EXPECT_TRUE(Gone());
        m_host.whileAsking = nullptr;
        m_window = static_cast<CDelivStatusWindowWin*>(CreateDelivStatusWindow(m_host));
        Take();
    }
}

TEST_F(StatusWindowTest, CloseRequestLogsOffOnceTheEventRuns) {
    EXPECT_TRUE(m_window->RequestClose(false));
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Gone());
    EXPECT_EQ(Take(), (Calls{"Logoff", "SavePlacement"}));
}

TEST_F(StatusWindowTest, ShutdownClosesAndEndsTheProgram) {
    m_window->CloseForShutdown();
    EXPECT_EQ(Take(), (Calls{"SavePlacement", "Quit"}));
    EXPECT_TRUE(Gone());
}

// A reconnect starts the count again from nothing, and a paused delivery
// reports nothing more until it is resumed: what was done before the link went
// stays shown, in the title as on the bar, until the new count passes it.
TEST_F(StatusWindowTest, AReconnectKeepsTheProgressDoneBeforeItUntilTheCountPassesIt) {
    auto* bar = Control<pui::MacProgressCtrl>(kProgress);
    m_window->SetProgress(-2);
    m_window->SetProgress(29);
    const struct {
        const char* step;
        int32_t percent;
        const char* title;
        int position;
    } steps[] = {
        {"reconnecting", 0, "29% Complete", 29}, {"reconnected", 0, "29% Complete", 29},
        {"catching up", 12, "29% Complete", 29}, {"caught up", 29, "29% Complete", 29},
        {"further", 31, "31% Complete", 31},
    };
    for (const auto& step : steps) {
        if (std::string(step.step) == "reconnecting")
            m_window->ShowReconnecting();
        if (std::string(step.step) == "reconnected")
            m_window->HideReconnecting();
        m_window->SetProgress(step.percent);
        EXPECT_EQ(m_window->windowTitle().toStdString(), step.title) << step.step;
        EXPECT_EQ(bar->GetPos(), step.position) << step.step;
    }
    // Past it, the count is the window's again.
    m_window->SetProgress(30);
    EXPECT_EQ(m_window->windowTitle(), "30% Complete");
}

TEST_F(StatusWindowTest, ReconnectingDisablesPause) {
    m_window->ShowReconnecting();
    EXPECT_TRUE(Control<QLabel>(kReconnecting)->isVisible());
    EXPECT_FALSE(Control<QPushButton>(kPause)->isEnabled());
    m_window->HideReconnecting();
    EXPECT_FALSE(Control<QLabel>(kReconnecting)->isVisible());
    EXPECT_TRUE(Control<QPushButton>(kPause)->isEnabled());
}

vsm::platform::CopyData Block(uint32_t tag, const std::string& bytes) {
    vsm::platform::CopyData block;
    block.tag = tag;
    block.size = static_cast<uint32_t>(bytes.size());
    block.data = bytes.data();
    return block;
}

TEST_F(StatusWindowTest, HandedOverFileOpensAfterTheWindowClosesWithoutLoggingOff) {
    m_host.loggedOn = false;
    const std::string path = std::string("/tmp/ticket.vxn") + '\0';
    EXPECT_EQ(m_window->OnCopyData(Block(0xDEADF00D, path)), 1);
    Flush();
    EXPECT_EQ(Take(), (Calls{"SavePlacement", "OpenDeliveryFile(/tmp/ticket.vxn)"}));
    EXPECT_TRUE(Gone());
}

// The second start waits for the hand-over's answer: a question (abandon the
// delivery?), a box of the file's opening or the Connect dialog after a
// cancel would leave it waiting out its time and saying the running copy
// does not answer. Only linking the host comes before the answer.
TEST_F(StatusWindowTest, HandOverIsAnsweredBeforeAnyQuestionOrBox) {
    const std::string path = std::string("/tmp/t.vxn") + '\0';
    uint8_t host[4];
    vsm::be::Put32(host, 4242);
    const std::string hostBlock(host, host + 4);
    const struct {
        const char* what;
        bool loggedOn;
        bool modal;
        uint32_t tag;
        std::string bytes;
        Calls before;
        Calls after;
    } cases[] = {
        {"a file while logged on",
         true,
         false,
         0xDEADF00D,
         path,
         {},
         {"OpenHandedOverFile(/tmp/t.vxn)"}},
        {"a host while logged on",
         true,
         false,
         0xDEADBEEF,
         hostBlock,
         {"LinkHost(4242)"},
         {"ConfirmAbort(COL)"}},
        {"a file once logged off",
         false,
         false,
         0xDEADF00D,
         path,
         {},
         {"SavePlacement", "OpenDeliveryFile(/tmp/t.vxn)"}},
        {"a file once logged off, while a question is up",
         false,
         true,
         0xDEADF00D,
         path,
         {},
         {"OpenHandedOverFile(/tmp/t.vxn)"}},
        {"a host once logged off",
         false,
         false,
         0xDEADBEEF,
         hostBlock,
         {"LinkHost(4242)"},
         {"OfferSummary(Song)", "SavePlacement", "ShowLoginDialog(0)", "OpenFolder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!m_window)
            m_window = static_cast<CDelivStatusWindowWin*>(CreateDelivStatusWindow(m_host));
        Take();
        m_host.loggedOn = c.loggedOn;
        m_host.modal = c.modal;
        EXPECT_EQ(m_window->OnCopyData(Block(c.tag, c.bytes)), 1);
        EXPECT_EQ(Take(), c.before) << "asked or shown inside the hand-over";
        Flush();
        EXPECT_EQ(Take(), c.after);
    }
}

// While the delivery is logged on, or a question is up, the host takes the
// file: it asks whether to give the delivery up once no question is left
// unanswered. The window neither asks nor closes for it.
TEST_F(StatusWindowTest, HandOverCases) {
    const std::string path = std::string("/tmp/t.vxn") + '\0';
    EXPECT_EQ(m_window->OnCopyData(Block(0xDEADF00D, path)), 1);
    Flush();
    EXPECT_EQ(Take(), Calls{"OpenHandedOverFile(/tmp/t.vxn)"});

    uint8_t host[4];
    vsm::be::Put32(host, 4242);
    EXPECT_EQ(m_window->OnCopyData(Block(0xDEADBEEF, std::string(host, host + 4))), 1);
    Flush();
    EXPECT_EQ(Take(), (Calls{"LinkHost(4242)", "ConfirmAbort(COL)"}));
    EXPECT_EQ(m_window->OnCopyData(Block(0xDEADBEEF, "ab")), 0);
    EXPECT_EQ(m_window->OnCopyData(Block(0x1234, path)), 0);
    Flush();
    EXPECT_TRUE(Take().empty());

    // Ended, with a question up (the summary's, say): the file waits for
    // its answer, and the window stays for the user to close.
    m_host.loggedOn = false;
    m_host.modal = true;
    m_host.mode = APP_MODE_RECEIVE_DELIVERY;
    EXPECT_EQ(m_window->OnCopyData(Block(0xDEADF00D, path)), 1);
    Flush();
    EXPECT_EQ(Take(), Calls{"OpenHandedOverFile(/tmp/t.vxn)"});
    EXPECT_FALSE(Gone());
}

// A file handed over while Cancel's question is up goes to the host, which
// keeps it for after the answer; the question is not asked again.
TEST_F(StatusWindowTest, HandOverDuringTheCancelQuestionGoesToTheHost) {
    const std::string path = std::string("/tmp/t.vxn") + '\0';
    m_host.confirmCancel = false;
    m_host.whileAsking = [this, &path] {
        m_host.modal = true;
        EXPECT_EQ(m_window->OnCopyData(Block(0xDEADF00D, path)), 1);
        Flush();
    };
    Click(kCancel);
    Flush();
    EXPECT_EQ(Take(), (Calls{"ConfirmCancel", "OpenHandedOverFile(/tmp/t.vxn)"}));
    EXPECT_FALSE(Gone());
}

// What a send shows while its files travel: the progress text and the
// summary, keys included, as the program words them.
TEST_F(StatusWindowTest, ScreenshotMidTransferWithDetails) {
    m_window->SetStatusText("Posting Song...  About 2 minutes remaining");
    m_window->SetProgress(42);
    m_window->SetBusy(true);
    SendSummaryFacts facts;
    facts.price = 121;
    facts.time = "Tue Dec 15 03:40:12 2026";
    facts.name = "Song";
    facts.size = 12940000;
    facts.sender = "alice";
    facts.recipients = {{"bob@example.com", "ukvwn7y88evp8qh-3n3zdjziuigy6"}};
    facts.location = "/home/alice/Music/Song";
    m_window->SetDetailsText(MakeSendSummary(facts));
    Click(kDetails);
    Flush();
    EXPECT_TRUE(vsm::test::SaveScreenshot(*m_window, "delivery-status"));
}

// The longest outcome a receive shows wraps and shows whole: the window grows
// for it, with nothing under the text; a short text after it shrinks it back.
TEST_F(StatusWindowTest, ALongOutcomeWrapsAndShowsWhole) {
    const std::string outcome =
        "Delivery received, but 12 file(s) could not be restored on this system (a form only "
        "the sender's system restores): drums/kick_take_4_final_final_mixdown_..., bass/di.wav, "
        "vox/lead.wav and 9 more.  Receipt notification not sent.";
    ASSERT_LE(outcome.size(), CDelivStatusWindowWin::kMaxStatusText);
    auto* label = Control<QLabel>(kStatusLabel);
    const QSize compact = m_window->size();
    const int pauseY = Control<QPushButton>(kPause)->y();
    m_window->SetStatusText(outcome);
    Flush();
    EXPECT_EQ(label->text().toStdString(), outcome);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    for (QWidget* child : m_window->findChildren<QWidget*>()) {
        if (!child->isVisible() || child == label || child->parentWidget() != m_window.data())
            continue;
        const QRect area(child->mapTo(m_window.data(), QPoint(0, 0)), child->size());
        EXPECT_TRUE(m_window->rect().contains(area)) << child->objectName().toStdString();
        EXPECT_FALSE(area.intersects(label->geometry())) << child->objectName().toStdString();
    }
    EXPECT_TRUE(vsm::test::SaveScreenshot(*m_window, "delivery-status-not-all-restored"));

    m_window->SetStatusText("Receiving Song...");
    Flush();
    EXPECT_EQ(m_window->size(), compact);
    EXPECT_EQ(Control<QPushButton>(kPause)->y(), pauseY);
}

TEST_F(StatusWindowTest, ScreenshotPausedMidTransfer) {
    m_window->SetStatusText("Posting");
    m_window->SetProgress(-2);
    m_window->SetProgress(32);
    m_window->SetBusy(true);
    Flush();
    Click(kPause);
    EXPECT_EQ(m_window->windowTitle(), "32% Complete");
    EXPECT_TRUE(vsm::test::SaveScreenshot(*m_window, "delivery-status-paused"));
}

} // namespace
