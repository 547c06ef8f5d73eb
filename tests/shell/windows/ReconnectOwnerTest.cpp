// "Reconnect Failed" beside the windows it belongs to: over a delivery it
// blocks nothing, so the status window's Cancel still ends the delivery and
// takes the countdown with it; over the main window it holds that window
// only. Its end acts once, and never for a logon that is gone.
#include "delivery/windows/DelivStatusHost.h"
#include "delivery/windows/DelivStatusWindowWin.h"
#include "platform/UniqueFd.h"
#include "platform/ui/ControlIds.h"
#include "shell/HeadlessOutput.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/ReconnectDlg.h"
#include "shell/windows/WindowedShell.h"
#include "tests/shell/windows/WindowFakes.h"
#include "tests/support/QtTestApplication.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace reconnect_owner {
namespace {

namespace pui = vsm::platform::ui;
using vsm::test::Calls;

constexpr int kStatusCancel = 1043;
constexpr int kReconnectLogoff = 2;

// The delivery under the status window: logged on until its Cancel is
// confirmed.
class DeliveryHost final : public IDelivStatusHost {
public:
    Calls calls;
    bool loggedOn = true;

    AppMode Mode() override { return APP_MODE_RECEIVE_DELIVERY; }
    std::string DeliveryName() override { return "Song"; }
    bool IsLoggedOn() override { return loggedOn; }
    bool IsPaused() override { return true; }
    void SetPaused(bool) override {}
    void Logoff() override {
        loggedOn = false;
        calls.push_back("Logoff");
    }
    bool ConfirmCancel() override {
        calls.push_back("ConfirmCancel");
        return true;
    }
    void OfferSummary(const std::string&) override {}
    void SaveSummary(const std::string&) override {}
    void OpenFolder() override {}
    void ShowLoginDialog(int32_t) override { calls.push_back("ShowLoginDialog"); }
    void Quit() override {}
    void SavePlacement(const QWidget&) override {}
    void RestorePlacement(QWidget&) override {}
    bool IsModal() override { return false; }
    bool ConfirmAbort(AppMode) override { return true; }
    void LinkHost(vsm::platform::WindowHandle) override {}
    void OpenDeliveryFile(const std::string&) override {}
    void OpenHandedOverFile(const std::string&) override {}
};

using vsm::shell::CReconnectDlg;

CReconnectDlg* OpenCountdown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<CReconnectDlg*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Runs what was posted, deletions included.
void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ReconnectOwner : public ::testing::Test {
protected:
    ReconnectOwner() {
        m_shell.SetMainFrame(&m_frame);
        m_shell.SetGluey([this]() -> IVsmGluey* { return &m_gluey; });
        m_gluey.loggedOn = true;
    }
    ~ReconnectOwner() override {
        if (CReconnectDlg* box = OpenCountdown())
            delete box;
        delete m_status.data();
        Flush();
    }

    void OpenStatusWindow() {
        m_status = static_cast<CDelivStatusWindowWin*>(CreateDelivStatusWindow(m_host));
        m_status->SetProgress(30);
    }

    // Shows the countdown; the box, or null when it held the program until
    // it was answered (then answered with Logoff, so that the test goes on).
    QPointer<CReconnectDlg> ShowCountdown(int32_t seconds) {
        bool inside = true;
        bool held = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CReconnectDlg* box = OpenCountdown();
            if (!box || !inside)
                return;
            held = true;
            pui::findControl<QPushButton>(box, kReconnectLogoff)->click();
        });
        poll.start(10);
        m_shell.ShowReconnect(seconds);
        inside = false;
        poll.stop();
        EXPECT_FALSE(held) << "the countdown held the program until it was answered";
        return held ? nullptr : QPointer<CReconnectDlg>(OpenCountdown());
    }

    // Runs the countdown to its end, as its timer would.
    static void RunOut(const QPointer<CReconnectDlg>& box) {
        for (int tick = 0; box && box->isVisible() && tick < 1000; ++tick)
            box->OnTimer();
        Flush();
    }

    vsm::platform::UniqueFd m_null{::open("/dev/null", O_WRONLY)};
    vsm::shell::HeadlessOutput m_output{m_null.get()};
    vsm::shell::WindowedShell m_shell{m_output, [] { return nullptr; }};
    vsm::shell::CMainFrame m_frame{vsm::shell::CMainFrame::Hooks{}};
    Calls m_calls;
    vsm::test::RecordingGluey m_gluey{m_calls};
    DeliveryHost m_host;
    QPointer<CDelivStatusWindowWin> m_status;
};

// Paused at 30 % when the server went: the user ends the delivery from its
// window while the countdown runs, and the countdown goes with it.
TEST_F(ReconnectOwner, TheStatusWindowsCancelEndsTheDeliveryAndTheCountdown) {
    OpenStatusWindow();
    QPointer<CReconnectDlg> box = ShowCountdown(60);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_TRUE(vsm::test::SaveScreenshot(*box, "reconnect-over-delivery"));
    QTest::mouseClick(pui::findControl<QPushButton>(m_status.data(), kStatusCancel),
                      Qt::LeftButton);
    Flush();
    EXPECT_EQ(m_host.calls, (Calls{"ConfirmCancel", "Logoff", "ShowLoginDialog"}));
    EXPECT_TRUE(m_status.isNull());
    EXPECT_TRUE(box.isNull()) << "the countdown outlived the delivery it belonged to";
    EXPECT_TRUE(m_calls.empty());
}

// The delivery's window went another way (another delivery was opened):
// nothing is left to count down for.
TEST_F(ReconnectOwner, TheCountdownGoesWithTheDeliverysWindow) {
    OpenStatusWindow();
    QPointer<CReconnectDlg> box = ShowCountdown(60);
    ASSERT_NE(box, nullptr);
    m_status->RequestClose(true);
    Flush();
    EXPECT_TRUE(box.isNull());
    EXPECT_TRUE(m_calls.empty());
    // A later failure shows a countdown again.
    QPointer<CReconnectDlg> next = ShowCountdown(60);
    EXPECT_NE(next, nullptr);
}

// Over the main window: that window waits, the countdown's end reconnects
// once, and the next failure shows a new countdown.
TEST_F(ReconnectOwner, OverTheMainWindowItsEndReconnectsOnce) {
    m_frame.show();
    QPointer<CReconnectDlg> box = ShowCountdown(2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &m_frame);
    // A second failure while it counts adds no box.
    m_shell.ShowReconnect(60);
    EXPECT_EQ(OpenCountdown(), box.data());
    RunOut(box);
    EXPECT_EQ(m_calls, Calls{"Reconnect"});
    EXPECT_TRUE(box.isNull());
    QPointer<CReconnectDlg> next = ShowCountdown(60);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, box);
    m_frame.hide();
}

// The delivery ended while the countdown ran (the server no longer knew it):
// its end closes the box without starting a logon nobody holds.
TEST_F(ReconnectOwner, ItsEndAfterTheLogonEndedReconnectsNothing) {
    OpenStatusWindow();
    QPointer<CReconnectDlg> box = ShowCountdown(2);
    ASSERT_NE(box, nullptr);
    m_gluey.loggedOn = false;
    RunOut(box);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(box.isNull());
}

} // namespace
} // namespace reconnect_owner
