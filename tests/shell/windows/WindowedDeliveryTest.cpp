// The delivery controller's window side in the windowed shell: its boxes and
// choices reach the user-interface service with the delivery's texts, the key
// warning and the logon progress window show what the controller says, and
// the status window's buttons run the controller.
#include "delivery/controller/DeliveryGlueyWin.h"
#include "delivery/controller/DeliveryServices.h"
#include "delivery/state/StateFile.h"
#include "delivery/windows/DelivStatusWindowWin.h"
#include "foundation/Preferences.h"
#include "persistence/Status.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "progress/ProgressHandler.h"
#include "shell/ExitStatus.h"
#include "shell/windows/ConnectDialog.h"
#include "shell/windows/DeliveryLogonPages.h"
#include "shell/windows/ModeWarningDlg.h"
#include "shell/windows/WindowedDeliveryUi.h"
#include "tests/delivery/controller/DeliveryControllerFakes.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"
#include "transport/ServerEndpoint.h"
#include "transport/UiEvents.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace pui = vsm::platform::ui;
using vsm::shell::WindowedDeliveryUi;

// Records every question with its caption, icon and buttons; answers from a
// queue (Yes, OK, a folder, a file) or as a user closing the box would.
class RecordingService final : public pui::IUiService {
public:
    struct Asked {
        std::string kind, text, caption;
        pui::BoxIcon icon = pui::BoxIcon::None;
        pui::BoxChoice choice = pui::BoxChoice::Ok;
        bool operator==(const Asked&) const = default;
    };
    std::vector<Asked> asked;
    std::deque<pui::BoxReply> replies;
    std::deque<std::optional<std::string>> folders;
    std::optional<std::string> saveFile;
    pui::SaveFileRequest saveRequest;
    // Runs once, while the next question is up, as its message loop would.
    std::function<void()> whileAsking;

    RecordingService() { pui::setUiService(this); }
    ~RecordingService() override { pui::setUiService(nullptr); }

    void Tell(const std::string& text, const std::string& caption, pui::BoxIcon icon) override {
        asked.push_back({"tell", text, caption, icon, pui::BoxChoice::Ok});
    }
    pui::BoxReply Ask(const std::string& text, const std::string& caption, pui::BoxChoice choice,
                      pui::BoxIcon icon) override {
        asked.push_back({"ask", text, caption, icon, choice});
        if (const std::function<void()> work = std::exchange(whileAsking, nullptr))
            work();
        if (replies.empty())
            return choice == pui::BoxChoice::YesNo ? pui::BoxReply::No : pui::BoxReply::Cancel;
        const pui::BoxReply reply = replies.front();
        replies.pop_front();
        return reply;
    }
    std::optional<std::string> ChooseSaveFile(const pui::SaveFileRequest& request) override {
        saveRequest = request;
        asked.push_back({"save", request.suggestedName, request.caption});
        return saveFile;
    }
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string&) override {
        asked.push_back({"folder", "", caption});
        if (folders.empty())
            return std::nullopt;
        auto folder = folders.front();
        folders.pop_front();
        return folder;
    }
};

class WindowedDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetServerCommunication(&facade);
        CStatus* status = CStatus::GetStatus();
        status->SetMode(APP_MODE_NONE);
        status->SetDeliveryName({});
        status->SetDeliveryLocation({});
        gluey = std::make_unique<CDeliveryGlueyWin>(
            ui, [this](const std::string& path) { return freeSpace(path); });
    }
    void TearDown() override {
        gluey.reset();
        SetServerCommunication(nullptr);
        DeleteStateFile();
        CProgressHandler::DeleteInstance();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the work while a modal dialog of the type is up, handing it to
    // the answer.
    template <typename Dialog>
    void WhileModal(const std::function<void()>& work, const std::function<void(Dialog&)>& answer) {
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
                poll.stop();
                answered = true;
                answer(*dialog);
            }
        });
        poll.start(10);
        work();
        EXPECT_TRUE(answered);
    }

    // What a second start sends to hand over a file: the path with its
    // terminating null, which must outlive the block.
    static vsm::platform::CopyData HandOver(const std::string& terminatedPath) {
        vsm::platform::CopyData block;
        block.tag = 0xDEADF00D;
        block.size = static_cast<uint32_t>(terminatedPath.size());
        block.data = terminatedPath.data();
        return block;
    }

    // A receive by key, logged on and answered by the server, going into
    // the folder: its status window.
    QPointer<CDelivStatusWindowWin> ReceivingInto(const std::string& key,
                                                  const std::string& folder) {
        gluey->ReceiveByKey(key);
        facade.loggedOn = true;
        gluey->Services().SetServerKeyText(GetDeliveryPart(key));
        service.folders = {folder};
        gluey->Services().OnServerDeliveryReply({5, 1000, "Song", "ann", "hi"});
        return dynamic_cast<CDelivStatusWindowWin*>(ui.GetStatusWindow());
    }

    vsm::test::delivery::RecordingFacade facade;
    RecordingService service;
    int quits = 0;
    // The "error:" and "delivery:" lines.
    std::vector<std::string> errors;
    std::vector<std::string> deliveryLines;
    WindowedDeliveryUi ui{{[this]() -> CDeliveryGluey* { return gluey.get(); }, [this] { ++quits; },
                           nullptr, nullptr,
                           [this](const std::string& text) { errors.push_back(text); },
                           [this](const std::string& text) { deliveryLines.push_back(text); }}};
    std::function<uint64_t(const std::string&)> freeSpace = [](const std::string&) {
        return uint64_t{1} << 30;
    };
    std::unique_ptr<CDeliveryGlueyWin> gluey;
};

using Asked = RecordingService::Asked;

TEST_F(WindowedDeliveryTest, BoxesCarryTheDeliveryTextsCaptionsAndButtons) {
    const std::string cancel = "Are you sure you wish to cancel the current delivery operation?";
    // The question says what each answer does.
    const std::string resume =
        "Would you like to resume the previous aborted delivery operation?\n\nYes carries it on "
        "where it stopped.  No gives it up and removes what it left, a receive's files in its "
        "folder too.  Cancel keeps it, keys and all, for a later start.";
    service.replies = {pui::BoxReply::Yes, pui::BoxReply::No, pui::BoxReply::Ok};
    gluey->ShowMessage("Unable to resume delivery", "");
    EXPECT_TRUE(gluey->ConfirmCancel());
    EXPECT_EQ(gluey->ConfirmResume(), ResumeChoice::Abandon);
    EXPECT_TRUE(gluey->ShowMessageWithUrl("Price changed", "", true));
    gluey->OnConnectionLost(static_cast<int32_t>(0x8804012D));
    gluey->OnConnectionLost(1);
    const std::vector<Asked> expected = {
        {"tell", "Unable to resume delivery", "", pui::BoxIcon::None, pui::BoxChoice::Ok},
        {"ask", cancel, "Cancel Delivery Operation?", pui::BoxIcon::Question,
         pui::BoxChoice::YesNoDefaultNo},
        {"ask", resume, "Resume Previous Delivery Operation?", pui::BoxIcon::Question,
         pui::BoxChoice::YesNoCancel},
        {"ask", "Price changed", "", pui::BoxIcon::None, pui::BoxChoice::OkCancel},
        {"tell",
         "The session was modified while you were disconnected.\nTo Continue working, reconnect "
         "and load the session again.",
         "Network Error", pui::BoxIcon::None, pui::BoxChoice::Ok},
        {"tell",
         "VesmarDelivery has lost its connection to the server.  Please logon again to restore "
         "the connection",
         "Network Error", pui::BoxIcon::None, pui::BoxChoice::Ok},
    };
    EXPECT_EQ(service.asked, expected);
    // A box opens a modal section, which pauses a running delivery.
    EXPECT_FALSE(CStatus::GetStatus()->IsModal());
}

// The questions about a kept delivery: Cancel, which the box's close and
// Escape answer too, keeps it; only No drops it.
TEST_F(WindowedDeliveryTest, QuestionsAboutAKeptDeliveryKeepItUnlessAnsweredNo) {
    using Forgotten = IDeliveryUi::ForgottenSend;
    const struct {
        pui::BoxReply reply;
        ResumeChoice resume;
        Forgotten forgotten;
    } cases[] = {
        {pui::BoxReply::Yes, ResumeChoice::Resume, Forgotten::SendAgain},
        {pui::BoxReply::No, ResumeChoice::Abandon, Forgotten::Abandon},
        {pui::BoxReply::Cancel, ResumeChoice::Keep, Forgotten::Keep},
    };
    for (const auto& c : cases) {
        service.asked.clear();
        service.replies = {c.reply, c.reply};
        EXPECT_EQ(gluey->ConfirmResume(), c.resume);
        EXPECT_EQ(ui.AskAboutForgottenSend("Send it again?"), c.forgotten);
        ASSERT_EQ(service.asked.size(), 2u);
        for (const Asked& asked : service.asked)
            EXPECT_EQ(asked.choice, pui::BoxChoice::YesNoCancel) << asked.text;
    }
}

TEST_F(WindowedDeliveryTest, DownloadFolderIsChosenAgainWhenItHasNoRoom) {
    vsm::test::TempFolder small, large;
    // 1000 bytes need 1100 free.
    freeSpace = [&](const std::string& path) -> uint64_t {
        return path.rfind(small.path(), 0) == 0 ? 1099 : 1101;
    };
    service.folders = {small.path(), large.path()};
    service.replies = {pui::BoxReply::Ok};
    std::string folder;
    EXPECT_TRUE(gluey->ChooseDownloadFolder(folder, 1000));
    EXPECT_EQ(folder, large.path() + "/");
    const std::string title = "Please select a folder for this delivery";
    const std::vector<Asked> expected = {
        {"folder", "", title},
        {"ask",
         "There is not enough disk space to receive this delivery.  Do you wish to pick another "
         "location?",
         "", pui::BoxIcon::None, pui::BoxChoice::OkCancel},
        {"folder", "", title},
    };
    EXPECT_EQ(service.asked, expected);

    // Cancelled at the question: no folder.
    service.asked.clear();
    service.folders = {small.path()};
    EXPECT_FALSE(gluey->ChooseDownloadFolder(folder, 1000));
    EXPECT_EQ(service.asked.size(), 2u);
}

TEST_F(WindowedDeliveryTest, SummaryIsSavedWhereTheUserChose) {
    vsm::test::TempFolder folder;
    service.saveFile = folder.file("chosen.txt");
    gluey->SaveSummary(nullptr);
    EXPECT_EQ(service.saveRequest.suggestedName, "Delivery Summary.txt");
    EXPECT_EQ(service.saveRequest.filter, "Text Files (*.txt)");
    EXPECT_EQ(service.saveRequest.defaultSuffix, "txt");
    EXPECT_EQ(vsm::test::readFile(folder.file("chosen.txt")), gluey->GetSummary());
    EXPECT_FALSE(gluey->IsSummaryUnsaved());
}

TEST_F(WindowedDeliveryTest, KeyWarningOffersSaveAndRemembersTheBox) {
    CPreferences* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    preferences->SetLong("General", "show warning", 1);
    bool saved = false;
    WhileModal<vsm::shell::CModeWarningDlg>(
        [&] { saved = gluey->ShowKeyWarnings(false); },
        [](vsm::shell::CModeWarningDlg& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Save Summary");
            const auto labels = dialog.findChildren<QLabel*>();
            QStringList texts;
            for (QLabel* label : labels)
                texts << label->text();
            EXPECT_TRUE(texts.contains("A Delivery Key was distributed to each recipient as an "
                                       "attachment in the email notification."));
            QCheckBox* box = dialog.findChild<QCheckBox*>();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            EXPECT_TRUE(vsm::test::SaveScreenshot(dialog, "save-summary-warning"));
            box->setChecked(true);
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->text() == "Save")
                    QTest::mouseClick(button, Qt::LeftButton);
        });
    EXPECT_TRUE(saved);
    EXPECT_EQ(preferences->GetLong("General", "show warning", 1), 0);
    // Not shown again: the answer is no.
    EXPECT_FALSE(gluey->ShowKeyWarnings(false));

    // Without the key in the mail the warning always comes, without the box.
    WhileModal<vsm::shell::CModeWarningDlg>([&] { saved = gluey->ShowKeyWarnings(true); },
                                            [](vsm::shell::CModeWarningDlg& dialog) {
                                                EXPECT_FALSE(
                                                    dialog.findChild<QCheckBox*>()->isVisible());
                                                dialog.reject();
                                            });
    EXPECT_FALSE(saved);
    preferences->SetLong("General", "show warning", 1);
}

// The Save Summary question stays in front until it is answered: a Connect
// dialog asked for meanwhile (the link lost as the send ended) comes after it,
// not over it.
TEST_F(WindowedDeliveryTest, TheConnectDialogWaitsForTheKeyWarningsAnswer) {
    struct ConnectRequests final : vsm::ui::IUiEventSink {
        int count = 0;
        void OnUiEvent(vsm::ui::UiEvent event) override {
            count += std::holds_alternative<vsm::ui::Connect>(event) ? 1 : 0;
        }
    } requests;
    vsm::platform::QtDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    vsm::ui::SetUiEventSink(&requests);
    int whileAsked = -1;
    bool inFront = false;
    WhileModal<vsm::shell::CModeWarningDlg>([&] { gluey->ShowKeyWarnings(true); },
                                            [&](vsm::shell::CModeWarningDlg& dialog) {
                                                gluey->OnConnectionLost(1);
                                                // A posted request would be taken by now.
                                                QCoreApplication::processEvents();
                                                QCoreApplication::processEvents();
                                                whileAsked = requests.count;
                                                inFront =
                                                    QApplication::activeModalWidget() == &dialog;
                                                dialog.reject();
                                            });
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests.count > 0; }))
        << "the Connect dialog comes once the question is answered";
    EXPECT_EQ(whileAsked, 0) << "no Connect dialog while the question is up";
    EXPECT_TRUE(inFront);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count, 1);
    vsm::ui::SetUiEventSink(nullptr);
    vsm::platform::setUiDispatcher(nullptr);
}

TEST_F(WindowedDeliveryTest, LogonProgressWindowShowsStagesAndFailure) {
    GetPreferences()->SetString(kServerSection, kServerHostKey, "deliver.example.org");
    GetPreferences()->SetLong(kServerSection, kServerPortKey, 8191);
    gluey->ShowConnecting();
    QPointer<vsm::shell::CVCLoginProgress> progress = vsm::shell::CVCLoginProgress::Open();
    ASSERT_FALSE(progress.isNull());
    EXPECT_EQ(progress->windowTitle(), "Connecting");
    const struct {
        int32_t stage;
        const char* text;
    } stages[] = {{2, "Connecting to deliver.example.org:8191..."},
                  {1, "Waiting for the server to answer the logon..."},
                  {6, "Waiting for the server to answer the logon..."},
                  {3, "Waiting for the server to answer the logon..."}};
    for (const auto& s : stages) {
        gluey->ShowConnectionProgress(s.stage);
        EXPECT_EQ(progress->StatusText().toStdString(), s.text) << s.stage;
    }
    gluey->ShowLogonError(static_cast<int32_t>(0x88040106));
    EXPECT_EQ(progress->StatusText(), "Invalid username or password.");
    EXPECT_FALSE(progress->Animating());
    auto* help = pui::findControl<QPushButton>(progress.data(), 1072);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    gluey->CloseLoginProgress();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(vsm::shell::CVCLoginProgress::Open(), nullptr);
    GetPreferences()->DeleteValue(kServerSection, kServerHostKey);
    GetPreferences()->DeleteValue(kServerSection, kServerPortKey);
}

// A key the server refuses only after the logon (the Connect dialog has gone
// and no progress window is left) is still told: the program never runs on
// with no window.
TEST_F(WindowedDeliveryTest, AKeyRefusedAfterTheLogonIsToldWithNoWindowLeft) {
    ASSERT_EQ(vsm::shell::CVCLoginDialog::Open(), nullptr);
    ASSERT_EQ(vsm::shell::CVCLoginProgress::Open(), nullptr);
    gluey->ShowLogonError(static_cast<int32_t>(0x88040147));
    ASSERT_EQ(service.asked.size(), 1u);
    EXPECT_EQ(service.asked[0].kind, "tell");
    EXPECT_EQ(service.asked[0].text, "Invalid ticket or delivery no longer exists");
}

TEST_F(WindowedDeliveryTest, FinishedReceiveOffersCloseAndQuitThatRunTheController) {
    vsm::test::TempFolder folder;
    CStatus* status = CStatus::GetStatus();
    status->SetMode(APP_MODE_RECEIVE_DELIVERY);
    status->SetDeliveryLocation(folder.path() + "/Song");
    QPointer<CDelivStatusWindowWin> window =
        dynamic_cast<CDelivStatusWindowWin*>(ui.CreateStatusWindow());
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(ui.GetStatusWindow(), window.data());

    gluey->OnDeliveryFinished(0, "Delivery received successfully");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(pui::findControl<QPushButton>(window.data(), 1169)->text(), "Close");
    auto* quit = pui::findControl<QPushButton>(window.data(), 1043);
    EXPECT_EQ(quit->text(), "Quit");
    EXPECT_EQ(pui::findControl<QLabel>(window.data(), 1042)->text(),
              "Delivery received successfully");
    EXPECT_EQ(window->windowTitle(), "VesmarDelivery Idle");

    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(status->GetMode(), APP_MODE_NONE);
    EXPECT_EQ(ui.GetStatusWindow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(GetPreferences()->GetIndexedString("WindowState", 17491, "").empty());
}

// A second start's file goes to the status window, not to a Connect dialog
// open beside it, also once the status window's title shows its progress.
TEST_F(WindowedDeliveryTest, ConnectDialogLeavesAHandedOverFileToTheStatusWindow) {
    std::vector<std::string> opened;
    vsm::shell::CVCLoginDialog::Hooks hooks;
    hooks.openDeliveryFile = [&](const std::string& path) { opened.push_back(path); };
    hooks.isModal = [] { return false; };
    vsm::shell::CVCLoginDialog dialog(std::move(hooks));
    const std::string path = std::string("/tmp/t.vxn") + '\0';
    const vsm::platform::CopyData block = HandOver(path);

    IDelivStatusWindow* window = ui.CreateStatusWindow();
    ASSERT_NE(window, nullptr);
    window->SetProgress(10);
    EXPECT_FALSE(dialog.OnCopyData(block));
    EXPECT_TRUE(opened.empty());

    delete dynamic_cast<CDelivStatusWindowWin*>(window);
    EXPECT_TRUE(dialog.OnCopyData(block));
    // Opened once the second start has its answer.
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<std::string>{"/tmp/t.vxn"});
}

// Cancel in the status window of a running send asks first; Yes ends the
// session and removes the interrupted-delivery state, No leaves both.
// A cancel the user confirms is no delivery done: the program's status says
// so (as headless), with its "error:" line; a cancel taken back says nothing.
TEST_F(WindowedDeliveryTest, CancelledSendEndsTheSessionAndRemovesItsState) {
    vsm::shell::ResetExitStatus();
    CStatus* status = CStatus::GetStatus();
    status->SetMode(APP_MODE_SEND_DELIVERY);
    status->SetDeliveryName("Song");
    facade.loggedOn = true;
    status->SetDeliveryLocation("/tmp/Song");
    // The send records its own state, as a running one does.
    gluey->SaveSendState();
    ASSERT_TRUE(gluey->HasStateRecord());
    const std::string stateFile = GetStateFilePath();
    ASSERT_EQ(::access(stateFile.c_str(), F_OK), 0);

    QPointer<CDelivStatusWindowWin> window =
        dynamic_cast<CDelivStatusWindowWin*>(ui.CreateStatusWindow());
    ASSERT_FALSE(window.isNull());
    auto* cancel = pui::findControl<QPushButton>(window.data(), 1043);
    service.replies = {pui::BoxReply::No};
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(ui.GetStatusWindow(), window.data());
    EXPECT_EQ(::access(stateFile.c_str(), F_OK), 0);
    EXPECT_EQ(vsm::shell::FinalExitStatus(0), 0);
    EXPECT_TRUE(errors.empty());

    service.replies = {pui::BoxReply::Yes};
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_EQ(service.asked.size(), 2u);
    for (const Asked& asked : service.asked) {
        EXPECT_EQ(asked.caption, "Cancel Delivery Operation?");
        EXPECT_EQ(asked.choice, pui::BoxChoice::YesNoDefaultNo) << "Return keeps the delivery";
    }
    EXPECT_EQ(ui.GetStatusWindow(), nullptr);
    EXPECT_EQ(status->GetMode(), APP_MODE_NONE);
    EXPECT_NE(::access(stateFile.c_str(), F_OK), 0);
    EXPECT_EQ(vsm::shell::FinalExitStatus(0),
              static_cast<int>(vsm::shell::ExitStatus::DeliveryFailed));
    // The upload the log-off cancels reports it too: one act, one line.
    gluey->OnDeliveryFinished(0x00040103, "Delivery Cancelled.");
    EXPECT_EQ(errors, (std::vector<std::string>{"the delivery was cancelled"}));
    vsm::shell::ResetExitStatus();
}

// The question runs a message loop, in which the delivery may end: a cancel
// confirmed after it was reported done leaves its outcome as it was.
TEST_F(WindowedDeliveryTest, ACancelConfirmedAfterTheDeliveryEndedLeavesItsOutcome) {
    vsm::shell::ResetExitStatus();
    CStatus* status = CStatus::GetStatus();
    status->SetMode(APP_MODE_SEND_DELIVERY);
    status->SetDeliveryName("Song");
    facade.loggedOn = true;
    QPointer<CDelivStatusWindowWin> window =
        dynamic_cast<CDelivStatusWindowWin*>(ui.CreateStatusWindow());
    ASSERT_FALSE(window.isNull());
    gluey->OnDeliveryFinished(0, "Delivery sent successfully.");
    QCoreApplication::sendPostedEvents();

    service.replies = {pui::BoxReply::Yes};
    QTest::mouseClick(pui::findControl<QPushButton>(window.data(), 1043), Qt::LeftButton);
    ASSERT_EQ(service.asked.size(), 1u);
    EXPECT_EQ(vsm::shell::FinalExitStatus(0), 0);
    EXPECT_TRUE(errors.empty());
    vsm::shell::ResetExitStatus();
}

// A key of the alphabet that names a delivery id.
std::string AKey() {
    DeliveryRecipientMap recipients{{"bob@b.example", ""}};
    CDeliveryKeys keys;
    EXPECT_TRUE(keys.MakeDeliveryKeys(recipients));
    return recipients.begin()->second;
}

// A second start hands a ticket to the status window of a running receive.
// The question says what OK does: the running receive stops kept for resume
// (its state file and its files stay), and the handed-over ticket logs on
// with a window in view; its receive replaces the kept record once it
// begins. Cancel leaves the running receive as it was.
TEST_F(WindowedDeliveryTest, ATicketHandedOverDuringAReceiveKeepsItAndOpensTheTicket) {
    vsm::test::TempFolder chosen;
    const std::string first = AKey();
    const std::string second = AKey();
    ASSERT_NE(GetRecipientPart(first), GetRecipientPart(second));
    QPointer<CDelivStatusWindowWin> window = ReceivingInto(first, chosen.path());
    ASSERT_FALSE(window.isNull());
    const std::string partial =
        CStatus::GetStatus()->GetDownloadFolder() + "0123456789abcdef0123456789a.inc";
    vsm::test::writeFile(partial, "half a file");
    const std::string ticket = chosen.file("second.vxn");
    vsm::test::writeFile(ticket, "Your key: " + second + "\n");
    const std::string path = ticket + '\0';
    const vsm::platform::CopyData block = HandOver(path);
    auto keptKey = [] {
        std::string bytes;
        DeliveryReceiveState kept;
        return ReadStateFile(bytes) && DecodeReceiveState(bytes, kept) ? kept.key : std::string();
    };

    service.replies = {pui::BoxReply::Cancel};
    EXPECT_EQ(window->OnCopyData(block), 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ui.GetStatusWindow(), window.data());
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_RECEIVE_DELIVERY);
    EXPECT_EQ(facade.deliveryLogons, std::vector<std::string>{GetRecipientPart(first)});
    EXPECT_EQ(facade.logoffs, 0);
    EXPECT_EQ(keptKey(), FoldDeliveryKey(first));

    service.replies = {pui::BoxReply::Ok};
    EXPECT_EQ(window->OnCopyData(block), 1);
    // Asked once the second start has its answer.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(service.asked.size(), 3u) << "the folder, then the question twice";
    const std::string& question = service.asked[2].text;
    EXPECT_EQ(question.rfind("A delivery operation is already in progress.", 0), 0u);
    EXPECT_EQ(question.find("lost"), std::string::npos) << question;
    EXPECT_NE(question.find("kept"), std::string::npos) << question;
    EXPECT_NE(question.find("The delivery ticket then opens."), std::string::npos) << question;
    EXPECT_EQ(facade.logoffs, 1) << "the first receive is logged off";
    EXPECT_EQ(facade.deliveryLogons,
              (std::vector<std::string>{GetRecipientPart(first), GetRecipientPart(second)}));
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_RECEIVE_DELIVERY);
    EXPECT_EQ(keptKey(), FoldDeliveryKey(first)) << "until the ticket's receive begins";
    EXPECT_EQ(::access(partial.c_str(), F_OK), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    QPointer<vsm::shell::CVCLoginProgress> progress = vsm::shell::CVCLoginProgress::Open();
    ASSERT_FALSE(progress.isNull()) << "no window is left in view";
    EXPECT_TRUE(progress->isVisible());

    vsm::test::TempFolder other;
    gluey->Services().SetServerKeyText(GetDeliveryPart(second));
    service.folders = {other.path()};
    gluey->Services().OnServerDeliveryReply({6, 1000, "Mix", "ann", "hi"});
    EXPECT_EQ(keptKey(), FoldDeliveryKey(second)) << "the ticket's receive began";
    EXPECT_NE(ui.GetStatusWindow(), nullptr);

    gluey->Logoff(false);
    gluey->CloseLoginProgress();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A ticket handed over while the Connect dialog is up (its Settings open over
// it, say) whose key the server refuses: the key waits on the Receive
// Delivery page, as after a start by that ticket, with the reason told.
TEST_F(WindowedDeliveryTest, AKeyRefusedWhileTheConnectDialogIsUpWaitsOnItsReceivePage) {
    vsm::shell::CVCLoginDialog dialog({});
    vsm::shell::UseDeliveryPages(dialog, {});
    dialog.SelectLogonPage();
    const std::string key = AKey();
    gluey->ShowConnecting();
    gluey->ReceiveByKey(key);
    gluey->ShowLogonError(static_cast<int32_t>(VSM_E_INVALID_DELIVERY_TICKET));
    auto* page = qobject_cast<vsm::shell::CGetDeliveryLoginPage*>(dialog.ActivePage());
    ASSERT_NE(page, nullptr) << "the Receive Delivery page is in front";
    EXPECT_EQ(page->KeyText(), key);
    ASSERT_FALSE(service.asked.empty());
    EXPECT_EQ(service.asked.back().text, "Invalid ticket or delivery no longer exists");
    gluey->Logoff(false);
    EXPECT_TRUE(ui.TakePendingKey().empty()) << "shown once, not again";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A ticket handed over while a question is up waits for its answer, then is
// asked about as any ticket handed over during a receive: never dropped, and
// never opened under a Connect dialog that would cover the question. The
// cases: No to Cancel's question; Cancel pressed (SIGUSR2) during the ticket's
// own question and confirmed, which ends the receive the ticket asked about.
TEST_F(WindowedDeliveryTest, ATicketHandedOverWhileAQuestionIsUpWaitsForItsAnswer) {
    struct ConnectRequests final : vsm::ui::IUiEventSink {
        int count = 0;
        void OnUiEvent(vsm::ui::UiEvent event) override {
            count += std::holds_alternative<vsm::ui::SetLoginPage>(event) ||
                             std::holds_alternative<vsm::ui::Connect>(event)
                         ? 1
                         : 0;
        }
    } requests;
    vsm::platform::QtDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    vsm::ui::SetUiEventSink(&requests);
    enum class During { CancelQuestion, TicketQuestion };
    for (const During during : {During::CancelQuestion, During::TicketQuestion}) {
        SCOPED_TRACE(during == During::CancelQuestion ? "cancel question" : "ticket question");
        // The receive given up in the case before stays kept otherwise.
        DeleteStateFile();
        vsm::test::TempFolder chosen;
        facade.deliveryLogons.clear();
        service.asked.clear();
        requests.count = 0;
        const std::string first = AKey();
        const std::string second = AKey();
        QPointer<CDelivStatusWindowWin> window = ReceivingInto(first, chosen.path());
        ASSERT_FALSE(window.isNull());
        const std::string ticket = chosen.file("second.vxn");
        vsm::test::writeFile(ticket, "Your key: " + second + "\n");
        const std::string path = ticket + '\0';
        const vsm::platform::CopyData block = HandOver(path);
        int connectWhileAsked = -1;
        const auto settle = [] {
            for (int i = 0; i < 4; ++i)
                QCoreApplication::processEvents();
        };
        if (during == During::CancelQuestion) {
            service.replies = {pui::BoxReply::No, pui::BoxReply::Ok};
            service.whileAsking = [&] {
                EXPECT_EQ(window->OnCopyData(block), 1);
                settle();
            };
            ASSERT_TRUE(window->PressCancel());
        } else {
            service.replies = {pui::BoxReply::Yes, pui::BoxReply::Ok};
            service.whileAsking = [&] {
                ASSERT_TRUE(window->PressCancel());
                settle();
                connectWhileAsked = requests.count;
            };
            EXPECT_EQ(window->OnCopyData(block), 1);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return facade.deliveryLogons.size() == 2; }))
            << "the ticket opens once the question is answered";
        ASSERT_EQ(service.asked.size(), 3u) << "the folder, then both questions";
        EXPECT_EQ(service.asked[during == During::CancelQuestion ? 1 : 2].text,
                  "Are you sure you wish to cancel the current delivery operation?");
        EXPECT_EQ(service.asked[during == During::CancelQuestion ? 2 : 1].text.rfind(
                      "A delivery operation is already in progress.", 0),
                  0u);
        EXPECT_EQ(facade.deliveryLogons.back(), GetRecipientPart(second));
        EXPECT_EQ(gluey->GetReceiveKey(), FoldDeliveryKey(second));
        if (during == During::TicketQuestion) {
            EXPECT_EQ(connectWhileAsked, 0) << "no Connect dialog over the ticket's question";
        }
        gluey->Logoff(false);
        gluey->CloseLoginProgress();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete window.data();
    }
    vsm::ui::SetUiEventSink(nullptr);
    vsm::platform::setUiDispatcher(nullptr);
}

// Pause pressed while a question is up (SIGUSR1 under Cancel's question) is
// the user's pause once the question is answered: the delivery stays paused
// and the window says Resume, as the line does.
TEST_F(WindowedDeliveryTest, APausePressedWhileAQuestionIsUpHoldsOnceItIsAnswered) {
    CStatus* status = CStatus::GetStatus();
    status->SetMode(APP_MODE_SEND_DELIVERY);
    facade.loggedOn = true;
    status->BeginModal();
    ASSERT_EQ(facade.pauses, std::vector<bool>{true}) << "the question pauses the delivery";
    facade.paused = true;
    EXPECT_FALSE(ui.IsPaused()) << "the user's pause";
    ui.SetPaused(true);
    EXPECT_TRUE(ui.IsPaused());
    status->EndModal();
    EXPECT_EQ(facade.pauses, std::vector<bool>{true}) << "paused once answered, as pressed";
    ui.SetPaused(false);
    EXPECT_EQ(facade.pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(deliveryLines, (std::vector<std::string>{"Paused", "Resumed"}));
    facade.paused = false;
    status->SetMode(APP_MODE_NONE);
}

// A ticket handed over while a send runs whose state holds its keys: a
// receive would replace that record, so the send goes on and the user is
// told why; nothing is asked, nothing logs off.
TEST_F(WindowedDeliveryTest, ATicketHandedOverDuringARecordedSendLeavesTheSendRunning) {
    CStatus* status = CStatus::GetStatus();
    status->SetMode(APP_MODE_SEND_DELIVERY);
    status->SetDeliveryName("Song");
    status->SetDeliveryLocation("/tmp/Song");
    facade.loggedOn = true;
    gluey->SaveSendState();
    std::string before;
    ASSERT_TRUE(ReadStateFile(before));
    QPointer<CDelivStatusWindowWin> window =
        dynamic_cast<CDelivStatusWindowWin*>(ui.CreateStatusWindow());
    ASSERT_FALSE(window.isNull());
    vsm::test::TempFolder folder;
    const std::string ticket = folder.file("other.vxn");
    vsm::test::writeFile(ticket, "Your key: " + AKey() + "\n");

    service.replies = {pui::BoxReply::Ok};
    ui.OpenHandedOverFile(ticket);
    ASSERT_EQ(service.asked.size(), 1u);
    EXPECT_EQ(service.asked[0].kind, "tell");
    EXPECT_EQ(service.asked[0].text.rfind("A send delivery operation is currently in progress.", 0),
              0u);
    EXPECT_NE(service.asked[0].text.find("the send goes on"), std::string::npos);
    EXPECT_EQ(status->GetMode(), APP_MODE_SEND_DELIVERY);
    EXPECT_EQ(facade.logoffs, 0);
    EXPECT_TRUE(facade.deliveryLogons.empty());
    EXPECT_EQ(ui.GetStatusWindow(), window.data());
    std::string after;
    ASSERT_TRUE(ReadStateFile(after));
    EXPECT_EQ(after, before);

    facade.loggedOn = false;
    gluey->Logoff(false);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A ticket handed over while a receive still logs on, or is logged on and
// awaits its delivery's details (before its status window): the user
// decides as for a running receive, and OK ends that receive before the
// ticket's begins, with the ticket's log-on window in view; Cancel leaves it
// to go on.
TEST_F(WindowedDeliveryTest, ATicketHandedOverDuringAReceivesLogonOrJoinAsksFirst) {
    struct Step {
        const char* name;
        bool loggedOn;
    };
    for (const Step& step : {Step{"log-on", false}, Step{"join", true}}) {
        SCOPED_TRACE(step.name);
        vsm::test::TempFolder folder;
        facade.deliveryLogons.clear();
        facade.logoffs = 0;
        service.asked.clear();
        const std::string first = AKey();
        const std::string second = AKey();
        gluey->ReceiveByKey(first);
        facade.loggedOn = step.loggedOn;
        const std::string ticket = folder.file("second.vxn");
        vsm::test::writeFile(ticket, "Your key: " + second + "\n");

        service.replies = {pui::BoxReply::Cancel};
        ui.OpenHandedOverFile(ticket);
        EXPECT_EQ(facade.deliveryLogons, std::vector<std::string>{GetRecipientPart(first)});
        EXPECT_EQ(gluey->GetReceiveKey(), FoldDeliveryKey(first));
        EXPECT_EQ(facade.logoffs, 0);

        service.replies = {pui::BoxReply::Ok};
        ui.OpenHandedOverFile(ticket);
        ASSERT_EQ(service.asked.size(), 2u);
        EXPECT_EQ(service.asked[1].text.rfind("A delivery operation is already in progress.", 0),
                  0u);
        EXPECT_EQ(facade.logoffs, 1);
        EXPECT_EQ(facade.deliveryLogons,
                  (std::vector<std::string>{GetRecipientPart(first), GetRecipientPart(second)}));
        EXPECT_EQ(gluey->GetReceiveKey(), FoldDeliveryKey(second));
        EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_RECEIVE_DELIVERY);
        QCoreApplication::sendPostedEvents();
        QPointer<vsm::shell::CVCLoginProgress> progress = vsm::shell::CVCLoginProgress::Open();
        ASSERT_FALSE(progress.isNull()) << "no window is left in view";
        EXPECT_TRUE(progress->isVisible());

        // Nothing under way: the ticket opens without a question.
        facade.loggedOn = false;
        gluey->Logoff(false);
        ui.OpenHandedOverFile(ticket);
        EXPECT_EQ(service.asked.size(), 2u);
        EXPECT_EQ(facade.deliveryLogons.size(), 3u);
        gluey->Logoff(false);
        gluey->CloseLoginProgress();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// SIGTERM or SIGINT while a receive runs, then the close it asks for: as
// without windows, the receive is kept for the next start (its state file
// and what arrived stay), the error output says so and the program ends
// with 4. Before its state was saved nothing of it is kept (a delivery kept
// from before stays and is said to), and once it ended the
// signal is an orderly end.
TEST_F(WindowedDeliveryTest, ASignalDuringAReceiveKeepsItForTheNextStart) {
    const std::string kept =
        "Terminated: the delivery stops here and is kept; the next start offers to resume it.";
    const std::string unsaved = "Terminated: the delivery stops here; nothing is kept to resume: "
                                "it stopped before its state was saved.";
    struct Case {
        const char* name;
        bool resuming;
        bool described;
        bool ended;
        bool earlierKept;
        std::vector<std::string> said;
        int status;
    };
    const std::vector<Case> cases = {
        {"receiving", false, true, false, false, {kept}, 4},
        {"logging on", false, false, false, false, {unsaved}, 4},
        {"opened again by its ticket, logging on",
         false,
         false,
         false,
         true,
         {"Terminated: the delivery stops here; nothing of it is kept: it stopped before its "
          "state was saved.  The delivery kept from before stays; the next start offers to resume "
          "it."},
         4},
        // An interrupted receive that resumes was the server's already.
        {"resuming, before the delivery's details", true, false, false, false, {kept}, 4},
        {"received", false, true, true, false, {}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        vsm::shell::ResetExitStatus();
        errors.clear();
        vsm::test::TempFolder chosen;
        const std::string key = AKey();
        if (test.earlierKept) {
            // Its ticket opened again: the kept record is its own, which a
            // later start resumes.
            ASSERT_TRUE(SaveReceiveState({key, chosen.path() + "/Earlier"}));
        }
        if (test.resuming) {
            ASSERT_TRUE(SaveReceiveState({key, chosen.path() + "/Song"}));
            gluey->ReceiveByKey(DeliveryReceiveStart{key, chosen.path() + "/Song", true});
        } else {
            gluey->ReceiveByKey(key);
        }
        facade.loggedOn = true;
        std::string partial;
        if (test.described) {
            gluey->Services().SetServerKeyText(GetDeliveryPart(key));
            service.folders = {chosen.path()};
            gluey->Services().OnServerDeliveryReply({5, 1000, "Song", "ann", "hi"});
            ASSERT_NE(ui.GetStatusWindow(), nullptr);
            partial = CStatus::GetStatus()->GetDownloadFolder() + "0123456789abcdef0123456789a.inc";
            vsm::test::writeFile(partial, "half a file");
        }
        if (test.ended)
            gluey->OnDeliveryFinished(0, "Delivery received successfully.");

        ui.OnTerminationSignal("Terminated");
        // The main window's close that the signal asks for logs off.
        gluey->Logoff(false);
        facade.loggedOn = false;
        EXPECT_EQ(errors, test.said);
        EXPECT_EQ(vsm::shell::FinalExitStatus(0), test.status);
        if ((test.described || test.resuming) && !test.ended) {
            std::string bytes;
            DeliveryReceiveState state;
            EXPECT_TRUE(ReadStateFile(bytes) && DecodeReceiveState(bytes, state) &&
                        state.key == key);
            if (!partial.empty()) {
                EXPECT_EQ(::access(partial.c_str(), F_OK), 0);
            }
        } else if (test.earlierKept) {
            std::string bytes;
            DeliveryReceiveState state;
            EXPECT_TRUE(ReadStateFile(bytes) && DecodeReceiveState(bytes, state) &&
                        state.downloadLocation == chosen.path() + "/Earlier");
        } else {
            EXPECT_NE(::access(GetStateFilePath().c_str(), F_OK), 0);
        }
        gluey->CloseLoginProgress();
        delete dynamic_cast<CDelivStatusWindowWin*>(ui.GetStatusWindow());
        DeleteStateFile();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    vsm::shell::ResetExitStatus();
}

} // namespace
