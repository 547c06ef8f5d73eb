// The questions about a kept delivery in their real boxes: closed with the
// window's close button (as the window manager asks it) or with Escape, each
// keeps the delivery, with its keys, for later. Run with QT_QPA_PLATFORM=xcb
// under Xvfb, the close reaches the box as the X server's close request does.
#include "delivery/controller/DeliveryGlueyWin.h"
#include "delivery/state/DeliveryFileOpener.h"
#include "delivery/state/StateFile.h"
#include "persistence/Status.h"
#include "platform/ui/UiService.h"
#include "progress/ProgressHandler.h"
#include "shell/windows/WindowedDeliveryUi.h"
#include "tests/delivery/controller/DeliveryControllerFakes.h"
#include "tests/support/QtTestApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using vsm::shell::WindowedDeliveryUi;

// How the user leaves a box without answering it.
enum class Leave { CloseButton, Escape };

// Acts on each new modal box in turn as soon as it shows: the next action of
// the queue, after its title and text are noted.
class BoxDriver {
public:
    struct Seen {
        std::string caption, text;
        QMessageBox::StandardButtons buttons;
    };
    std::vector<Seen> seen;

    explicit BoxDriver(std::deque<std::function<void(QMessageBox&)>> actions)
        : m_actions(std::move(actions)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start(5);
    }
    bool Done() const { return m_actions.empty(); }

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == m_last || !box->isVisible() || m_actions.empty())
            return;
        m_last = box;
        seen.push_back(
            {box->windowTitle().toStdString(), box->text().toStdString(), box->standardButtons()});
        auto action = std::move(m_actions.front());
        m_actions.pop_front();
        action(*box);
    }

    std::deque<std::function<void(QMessageBox&)>> m_actions;
    QMessageBox* m_last = nullptr;
    QTimer m_poll;
};

void LeaveBox(QMessageBox& box, Leave how) {
    if (how == Leave::Escape) {
        QTest::keyClick(&box, Qt::Key_Escape);
        return;
    }
    // The window's own close: what the title bar's X asks through the
    // window system, not a button of the box.
    ASSERT_NE(box.windowHandle(), nullptr);
    box.windowHandle()->close();
}

void ClickOk(QMessageBox& box) {
    box.button(QMessageBox::Ok)->click();
}

class KeptDeliveryQuestionTest : public ::testing::TestWithParam<Leave> {
protected:
    void SetUp() override {
        SetServerCommunication(&facade);
        CStatus* status = CStatus::GetStatus();
        status->SetMode(APP_MODE_NONE);
        status->SetDeliveryName({});
        status->SetDeliveryLocation({});
        // The real boxes.
        vsm::platform::ui::setUiService(nullptr);
        gluey = std::make_unique<CDeliveryGlueyWin>(ui);
        ASSERT_TRUE(DeleteStateFile());
    }
    void TearDown() override {
        gluey.reset();
        SetServerCommunication(nullptr);
        DeleteStateFile();
        CProgressHandler::DeleteInstance();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static DeliverySendState KeptSend() {
        DeliverySendState send;
        send.sourcePath = "/home/ann/take.w64";
        send.deliveryName = "take.w64";
        send.deliveryId = 7;
        send.ticket = std::string(32, 'a');
        send.recipients = {{"bob@b.example", "abcdefghijk2345-mnpqrstuvwxyz"}};
        return send;
    }

    vsm::test::delivery::RecordingFacade facade;
    int quits = 0;
    WindowedDeliveryUi ui{{[this]() -> CDeliveryGluey* { return gluey.get(); }, [this] { ++quits; },
                           nullptr, nullptr, nullptr, nullptr}};
    std::unique_ptr<CDeliveryGlueyWin> gluey;
};

TEST_P(KeptDeliveryQuestionTest, TheResumeQuestionClosedUnansweredKeepsTheDelivery) {
    ASSERT_TRUE(SaveSendState(KeptSend()));
    std::string before;
    ASSERT_TRUE(ReadStateFile(before));

    // The start's question, left; then whatever the program says after it.
    BoxDriver driver({[](QMessageBox& box) { LeaveBox(box, GetParam()); }, ClickOk});
    CDeliveryFileOpener(gluey->ResumeHost()).OpenDeliveryFile(GetStateFilePath());
    ASSERT_FALSE(driver.seen.empty()) << "the question was asked";
    EXPECT_EQ(driver.seen[0].caption, "Resume Previous Delivery Operation?");
    EXPECT_EQ(driver.seen[0].text.rfind(
                  "Would you like to resume the previous aborted delivery operation?", 0),
              0u);
    EXPECT_NE(driver.seen[0].text.find("Cancel keeps it"), std::string::npos)
        << driver.seen[0].text;

    std::string after;
    ASSERT_TRUE(ReadStateFile(after)) << "the kept send, and its keys, are gone";
    EXPECT_EQ(after, before);
    EXPECT_TRUE(facade.logons.empty()) << "nothing resumes";
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
    // Told what is kept and how to come back to it, in a box that is
    // answered with OK.
    ASSERT_EQ(driver.seen.size(), 2u);
    EXPECT_NE(driver.seen[1].text.find("/home/ann/take.w64"), std::string::npos)
        << driver.seen[1].text;
    EXPECT_NE(driver.seen[1].text.find("resume it or abandon it"), std::string::npos);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box is left up";
}

TEST_P(KeptDeliveryQuestionTest, TheForgottenSendQuestionClosedUnansweredKeepsIt) {
    BoxDriver driver({[](QMessageBox& box) { LeaveBox(box, GetParam()); }});
    EXPECT_EQ(ui.AskAboutForgottenSend("Send \"take.w64\" again as a new delivery?"),
              IDeliveryUi::ForgottenSend::Keep);
    ASSERT_EQ(driver.seen.size(), 1u);
    EXPECT_EQ(driver.seen[0].text, "Send \"take.w64\" again as a new delivery?");
}

INSTANTIATE_TEST_SUITE_P(Leaving, KeptDeliveryQuestionTest,
                         ::testing::Values(Leave::CloseButton, Leave::Escape),
                         [](const ::testing::TestParamInfo<Leave>& info) {
                             return info.param == Leave::Escape ? "Escape" : "CloseButton";
                         });

} // namespace
