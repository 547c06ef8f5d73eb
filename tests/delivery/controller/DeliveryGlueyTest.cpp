#include "delivery/controller/DeliveryEvents.h"
#include "delivery/controller/DeliveryGlueyWin.h"
#include "delivery/controller/DeliveryServices.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/DeliveryTxnHost.h"
#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/packing/IDeliveryProgress.h"
#include "delivery/state/DeliveryFileOpener.h"
#include "delivery/state/StateFile.h"
#include "foundation/Memory.h"
#include "foundation/Version.h"
#include "persistence/Status.h"
#include "platform/dispatch/PlainDispatcher.h"
#include "progress/ProgressHandler.h"
#include "tests/delivery/controller/DeliveryControllerFakes.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using vsm::test::readFile;
using vsm::test::writeFile;
using vsm::test::delivery::RecordingFacade;
using vsm::test::delivery::ScriptedUi;

// A key of the alphabet: recipient part, "-", a delivery part that decodes.
std::string AKey() {
    DeliveryRecipientMap recipients{{"bob@b.example", ""}};
    CDeliveryKeys keys;
    EXPECT_TRUE(keys.MakeDeliveryKeys(recipients));
    return recipients.begin()->second;
}

// An interrupted send of source's "take.txt" to bob, kept with its state file
// and work files as a killed send leaves them.
DeliverySendState KeepASend(const vsm::test::TempFolder& source, const std::string& key) {
    writeFile(source.file("take.txt"), "twelve bytes");
    DeliverySendState state;
    CDeliveryScript script;
    EXPECT_EQ(script.WriteScriptEntry(source.file("take.txt")), VSM_OK);
    script.SwitchToScript();
    script.GetSpoolFilename(state.spoolPath);
    script.GetScriptFilename(state.scriptPath);
    script.KeepFiles();
    state.sourcePath = source.path();
    state.deliveryName = "Take";
    state.totalSize = 12;
    state.sessionNumber = 5;
    state.deliveryId = 77;
    state.ticket = std::string(32, 'a');
    state.recipients = {{"bob@b.example", key}};
    state.message = "hi";
    EXPECT_TRUE(SaveSendState(state));
    return state;
}

std::string Addresses(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "user" + std::to_string(i) + "@example.com, ";
    return text;
}

// A joined session's description as the facade hands it over.
class FakeSessionInfo : public IVsmSessionInfo {
public:
    FakeSessionInfo(int32_t id, int64_t size, std::string custom, int32_t claimed)
        : m_id(id), m_size(size), m_custom(std::move(custom)), m_claimed(claimed) {}
    int32_t GetSessionId() override { return m_id; }
    int64_t GetTotalSize() override { return m_size; }
    int32_t GetCustomSessionInfoSize() override { return m_claimed; }
    void GetCustomSessionInfo(int32_t& size, void* buffer) override {
        const size_t n = std::min(m_custom.size(), static_cast<size_t>(size));
        std::memcpy(buffer, m_custom.data(), n);
        size = static_cast<int32_t>(n);
    }
    char* GetSessionNameCopy() override { return Copy("Song"); }
    char* GetCreatorNameCopy() override { return Copy("ann"); }
    int32_t GetProjectId() override { return 0; }
    char* GetProjectNameCopy() override { return nullptr; }
    SampleRateType GetSampleRate() override { return {}; }
    BitDepthType GetBitDepth() override { return {}; }
    InterleavingType GetInterleaving() override { return {}; }
    const CVesmarId& GetApplicationId() override { return m_none; }
    const CVesmarId& GetCreatorId() override { return m_none; }
    std::tm GetCreationDate() override { return {}; }
    std::tm GetLastModDate() override { return {}; }
    char* GetSessionNotesCopy() override { return nullptr; }
    int64_t GetSourceMediaSize() override { return 0; }
    int64_t GetLosslessMediaSize() override { return 0; }
    int64_t GetStandardMediaSize() override { return 0; }
    int64_t GetPreviewMediaSize() override { return 0; }
    void SetSessionName(const char*) override {}
    void SetCustomSessionInfo(int32_t, const void*) override {}
    PermissionLevel GetPermissionLevel() override { return {}; }
    int32_t GetParentSessionId() override { return 0; }
    int32_t GetTopParentSessionId() override { return 0; }

private:
    static char* Copy(const char* text) {
        char* copy = static_cast<char*>(VsmAllocate(static_cast<int32_t>(std::strlen(text) + 1)));
        std::strcpy(copy, text);
        return copy;
    }
    int32_t m_id;
    int64_t m_size;
    std::string m_custom;
    int32_t m_claimed;
    CVesmarId m_none;
};

class DeliveryGlueyTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetServerCommunication(&facade);
        CStatus::GetStatus()->SetMode(APP_MODE_NONE);
        CStatus::GetStatus()->SetDeliveryName({});
        CStatus::GetStatus()->SetDeliveryLocation({});
        gluey = std::make_unique<CDeliveryGlueyWin>(
            ui, [this](const std::string&) { return freeBytes; });
    }
    void TearDown() override {
        gluey.reset();
        SetServerCommunication(nullptr);
        DeleteStateFile();
        // Its weights go to the preferences, which must still be there.
        CProgressHandler::DeleteInstance();
    }

    // Logs on for sending as far as the wizard.
    void LogOnToSend() {
        gluey->Logon("Ann", "PassWord");
        facade.loggedOn = true;
        gluey->OnLoggedOn();
    }

    // Receives by a fresh key the 1,000-byte delivery "Song" from ann into
    // the folder the user chooses.
    void ReceiveSongInto(const std::string& chosen) {
        const std::string key = AKey();
        gluey->ReceiveByKey(key);
        gluey->Services().SetServerKeyText(GetDeliveryPart(key));
        ui.folders = {chosen};
        gluey->Services().OnServerDeliveryReply({5, 1000, "Song", "ann", "hi"});
    }

    RecordingFacade facade;
    ScriptedUi ui;
    uint64_t freeBytes = 1u << 30;
    std::unique_ptr<CDeliveryGlueyWin> gluey;
};

TEST_F(DeliveryGlueyTest, SendLogonLowersUserAndPasswordAndNamesTheClientVersion) {
    facade.logonResult = 0x1234;
    gluey->Logon("Ann", "PassWord");
    ASSERT_EQ(facade.logons.size(), 1u);
    EXPECT_EQ(facade.logons[0].user, "ann");
    EXPECT_EQ(facade.logons[0].password, "password");
    EXPECT_EQ(facade.logons[0].versions, "VQS" + GetProductVersion());
    EXPECT_NE(facade.sink, nullptr);
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_SEND_DELIVERY);
    EXPECT_EQ(facade.logonFailures, std::vector<int32_t>{0x1234});
}

// The worker packs on a thread of its own while the wizard lives and ends on
// the user-interface thread: the names it packs reach the wizard only there,
// and only while a wizard is up.
TEST_F(DeliveryGlueyTest, PackedNamesReachTheWizardOnTheUserInterfaceThreadOnly) {
    // A fresh worker control: the pack below is its first start.
    CDeliveryWorkerControl::DeleteInstance();
    vsm::platform::PlainDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    LogOnToSend();
    ASSERT_TRUE(ui.wizard);
    vsm::test::TempFolder tree;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        std::ofstream(tree.file(name)) << "data";
    auto pumpUntil = [&](auto condition) {
        return vsm::test::Eventually([&] {
            dispatcher.waitPumping({}, 0);
            return condition();
        });
    };

    // Tasks run in the order they were posted: a marker posted now has run
    // once everything posted before it has.
    std::shared_ptr<bool> marker;
    auto ranWhatCameBefore = [&] {
        if (!marker) {
            marker = std::make_shared<bool>(false);
            dispatcher.post([ran = marker] { *ran = true; });
        }
        if (!*marker)
            return false;
        marker.reset();
        return true;
    };

    gluey->SetSourcePath(tree.path());
    EXPECT_TRUE(pumpUntil([&] { return !ui.wizard->totals.empty(); }));
    ASSERT_FALSE(ui.wizard->processing.empty());
    EXPECT_EQ(ui.wizard->processing.back(), "c.wav") << "the last name before the total";
    for (const std::thread::id thread : ui.wizard->processingThreads)
        EXPECT_EQ(thread, std::this_thread::get_id());

    EXPECT_TRUE(pumpUntil([] { return !CDeliveryWorkerControl::GetInstance()->IsRunning(); }));

    // A report of an earlier pack is dropped; one that arrives once the
    // wizard has gone goes nowhere.
    CDeliveryServices* services = CDeliveryServices::GetInstance();
    ASSERT_NE(services, nullptr);
    const size_t shown = ui.wizard->processing.size();
    std::thread([services] { services->OnPackingFile("stale.wav", 0); }).join();
    EXPECT_TRUE(pumpUntil(ranWhatCameBefore));
    EXPECT_EQ(ui.wizard->processing.size(), shown);
    std::thread([services] { services->OnPackingFile("d.wav", 1); }).join();
    EXPECT_TRUE(pumpUntil([&] { return ui.wizard->processing.size() == shown + 1; }));
    EXPECT_EQ(ui.wizard->processing.back(), "d.wav");
    ui.wizard.reset();
    std::thread([services] { services->OnPackingFile("late.wav", 1); }).join();
    EXPECT_TRUE(pumpUntil(ranWhatCameBefore));
    vsm::platform::setUiDispatcher(nullptr);
    CDeliveryWorkerControl::DeleteInstance();
}

TEST_F(DeliveryGlueyTest, RecipientsAboveTheLimitAreWarnedAboutAndCut) {
    const std::string text = Addresses(103);
    EXPECT_EQ(gluey->LimitRecipients(text.c_str(), -1), 100);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "VesmarDelivery supports a maximum of 100 recipients and you have "
                              "entered 103\r\n\r\nYour last 3 will be ignored.");
    gluey->SetRecipientLimit(0);
    EXPECT_EQ(gluey->GetRecipientLimit(), 99);
    EXPECT_EQ(gluey->LimitRecipients(text.c_str(), -1), 99);
}

TEST_F(DeliveryGlueyTest, PriceCountsEachAddressOnceAndEveryPriceMakesNewKeys) {
    LogOnToSend();
    ASSERT_TRUE(ui.wizard);
    gluey->SetTotalSize(5000);
    EXPECT_EQ(ui.wizard->totals, std::vector<int64_t>{5000});
    const std::string text = "a@x.example b@x.example a@x.example";
    gluey->RequestPrice(text.c_str(), "hello", -1, -1);
    ASSERT_EQ(facade.prices.size(), 1u);
    EXPECT_EQ(facade.prices[0], std::make_pair(int64_t{5000}, int32_t{2}));

    gluey->OnDeliveryPrice(7, "Seven credits");
    const uint64_t firstId = gluey->GetDeliveryId();
    const std::string firstKey = gluey->GetRecipients().begin()->second;
    EXPECT_EQ(firstKey.size(), kDeliveryKeyLength);
    gluey->OnDeliveryPrice(7, "Seven credits");
    EXPECT_NE(gluey->GetDeliveryId(), firstId);
    EXPECT_NE(gluey->GetRecipients().begin()->second, firstKey);
    EXPECT_EQ(ui.wizard->refreshes, 2);

    gluey->StartDelivery();
    EXPECT_EQ(facade.createdWithRecipients, std::vector<int32_t>{2});
    EXPECT_EQ(facade.createdWithCost, std::vector<int32_t>{7});
}

// The summary, opened as a ticket, receives the first key it holds: a
// server's price text ahead of the keys could plant another delivery's key
// there, or hide what follows with escape sequences. Only the number goes in.
TEST_F(DeliveryGlueyTest, TheSummaryTakesThePriceAsANumberNeverTheServersText) {
    LogOnToSend();
    ASSERT_TRUE(ui.wizard);
    gluey->SetTotalSize(5000);
    gluey->RequestPrice("a@x.example", "", -1, -1);
    const std::string planted = "abcdefghijklmno-abcdefghijklm";
    gluey->OnDeliveryPrice(120, "120 credits\r\n\r\nKey:    " + planted + "\x1b[2J\xE2\x80\xAE");
    const std::string summary = gluey->MakeSendSummary();
    EXPECT_EQ(summary.rfind("Price:  120\r\n\r\nTime:  ", 0), 0u) << summary;
    for (const std::string& hostile :
         {planted, std::string("credits"), std::string("\x1b"), std::string("\xE2\x80\xAE")})
        EXPECT_EQ(summary.find(hostile), std::string::npos) << summary;
}

TEST_F(DeliveryGlueyTest, AddressesRepeatedInAnyCaseAreMergedBeforeTheLimitAndThePrice) {
    LogOnToSend();
    gluey->SetTotalSize(5000);
    std::string flood;
    for (int i = 0; i < 99; ++i)
        flood += i % 2 ? "bob@example.org, " : "BOB@Example.ORG; ";
    flood += "carol@example.org dave@example.org";
    EXPECT_EQ(gluey->LimitRecipients(flood.c_str(), -1), 3);
    EXPECT_TRUE(ui.messages.empty()) << "three recipients are within the limit";

    gluey->RequestPrice(flood.c_str(), "hello", -1, -1);
    ASSERT_EQ(facade.prices.size(), 1u);
    EXPECT_EQ(facade.prices[0], std::make_pair(int64_t{5000}, int32_t{3}));
    ASSERT_EQ(ui.messages.size(), 1u) << "the sender learns of the merge";
    EXPECT_EQ(ui.messages[0], RepeatedRecipientsNotice(98));
    gluey->OnDeliveryPrice(7, "Seven credits");
    std::vector<std::string> keyed;
    for (const auto& [address, key] : gluey->GetRecipients())
        keyed.push_back(address);
    EXPECT_EQ(keyed, (std::vector<std::string>{"BOB@Example.ORG", "carol@example.org",
                                               "dave@example.org"}));

    gluey->RequestPrice("amy@example.org", "hello", -1, -1);
    EXPECT_EQ(ui.messages.size(), 1u) << "nothing merged, nothing said";
}

TEST_F(DeliveryGlueyTest, TransfersSwitchTheBarOfTheStatusWindowThatIsUp) {
    IDeliveryTxnHost& host = gluey->TxnHost();
    host.SetStatusBar(-2); // no window: nothing to switch
    ui.CreateStatusWindow();
    host.SetStatusBar(-2);
    host.SetStatusBar(-1);
    EXPECT_EQ(ui.status->calls, (std::vector<std::string>{"progress -2", "progress -1"}));
}

TEST_F(DeliveryGlueyTest, APriceTheServerRefusesIsShownWithItsReasonAndStartsNothing) {
    LogOnToSend();
    ASSERT_TRUE(ui.wizard);
    gluey->RequestPrice("a@x.example", "", -1, 0);
    gluey->TxnHost().OnPriceRefused(static_cast<int32_t>(0x88040101), "No price today");
    gluey->TxnHost().OnPriceRefused(static_cast<int32_t>(0x84140103), "");
    EXPECT_EQ(ui.wizard->refusals,
              (std::vector<std::string>{"The server refused to price this delivery: No price today",
                                        "The server refused to price this delivery."}));
    EXPECT_EQ(ui.wizard->refreshes, 0);
    EXPECT_TRUE(facade.createdWithCost.empty());
}

TEST_F(DeliveryGlueyTest, OnlyADeliveryThatEndedWellIsReportedDone) {
    LogOnToSend();
    gluey->RequestPrice("a@x.example", "", -1, 0);
    gluey->OnDeliveryPrice(3, "");
    gluey->StartDelivery();
    gluey->OnDeliveryFinished(0, "Delivery sent successfully.");
    gluey->OnDeliveryFinished(static_cast<int32_t>(0x8804014C), "bounced");
    gluey->OnDeliveryFinished(static_cast<int32_t>(0x84140103), "Delivery failed");
    gluey->OnTransferEnded(static_cast<int32_t>(0x88040101), "Bad delivery ticket", 0);
    ui.okCancelAnswers = {false};
    gluey->OnTransferEnded(static_cast<int32_t>(0x88040149), "The price has changed", 9);
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "Delivery sent successfully."},
        {0, "Delivery sent successfully"},
        {static_cast<int32_t>(0x84140103), "Delivery failed"},
        {static_cast<int32_t>(0x88040101), "Bad delivery ticket"},
        {0x00040103, "Cancelled"},
    };
    EXPECT_EQ(ui.outcomes, expected);
}

// The log-off after a failure cancels the upload that failed: its cancel must
// not replace the reason in the window nor follow it as a second report.
TEST_F(DeliveryGlueyTest, TheCancelOfTheLogoffAfterAFailureLeavesTheReasonAlone) {
    LogOnToSend();
    gluey->RequestPrice("a@x.example", "", -1, 0);
    gluey->OnDeliveryPrice(3, "");
    gluey->StartDelivery();
    gluey->OnDeliveryFinished(static_cast<int32_t>(0x84140103), "Post incomplete");
    gluey->Logoff(false);
    gluey->OnDeliveryFinished(0x00040103, "Delivery Cancelled.");
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {static_cast<int32_t>(0x84140103), "Post incomplete"}};
    EXPECT_EQ(ui.outcomes, expected);
    ASSERT_TRUE(ui.status);
    EXPECT_EQ(
        std::find(ui.status->calls.begin(), ui.status->calls.end(), "status Delivery Cancelled."),
        ui.status->calls.end());
}

// The lock is the kernel's, per open file: a second holder in this process
// meets it as another process would.
TEST_F(DeliveryGlueyTest, ASecondDeliveryOfTheUserDoesNotStartWhileOneRuns) {
    CDeliveryLock running;
    ASSERT_TRUE(running.Hold());
    gluey->Logon("ann", "pw");
    gluey->ReceiveByKey("abcdefghijk2345-mnpqrstuvwxyz");
    EXPECT_TRUE(facade.logons.empty());
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
    ASSERT_EQ(ui.busy.size(), 2u);
    EXPECT_EQ(ui.busy[0],
              "Another delivery of this user is running.  Start this one once it has ended.");

    // Once it ended, the next start holds the lock until its log-off.
    running.Release();
    LogOnToSend();
    EXPECT_EQ(facade.logons.size(), 1u);
    EXPECT_FALSE(running.Hold());
    gluey->Logoff(false);
    EXPECT_TRUE(running.Hold());
}

TEST_F(DeliveryGlueyTest, LinksLeftOutOfAPackAreKnownBeforeTheSizeAndNamedInTheSummary) {
    CDeliveryWorkerControl::DeleteInstance();
    vsm::platform::PlainDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    LogOnToSend();
    ASSERT_TRUE(ui.wizard);
    vsm::test::TempFolder tree;
    std::filesystem::create_directory(tree.file("sub"));
    std::ofstream(tree.file("a.wav")) << "data";
    std::filesystem::create_symlink(tree.file("a.wav"), tree.file("sub/loop.wav"));
    std::filesystem::create_symlink("/nowhere", tree.file("dangling"));

    gluey->SetSourcePath(tree.path());
    EXPECT_TRUE(vsm::test::Eventually([&] {
        dispatcher.waitPumping({}, 0);
        return !ui.wizard->totals.empty();
    }));
    EXPECT_EQ(gluey->GetLeftOutLinks(), (std::vector<std::string>{"dangling", "sub/loop.wav"}));
    const std::string summary = gluey->MakeSendSummary();
    EXPECT_NE(summary.find("Left out:  sub/loop.wav (a link; links are not delivered)\r\n"),
              std::string::npos)
        << summary;
    EXPECT_TRUE(vsm::test::Eventually([&] {
        dispatcher.waitPumping({}, 0);
        return !CDeliveryWorkerControl::GetInstance()->IsRunning();
    }));
    gluey->Logoff(false);
    EXPECT_TRUE(gluey->GetLeftOutLinks().empty());
    vsm::platform::setUiDispatcher(nullptr);
    CDeliveryWorkerControl::DeleteInstance();
}

// A path ending in "." or ".." names the folder it leads to: the delivery,
// its received folder and its summary take that folder's name.
TEST_F(DeliveryGlueyTest, ASourceEndingInDotsIsNamedAfterTheFolderItNames) {
    CDeliveryWorkerControl::DeleteInstance();
    vsm::platform::PlainDispatcher dispatcher;
    vsm::platform::setUiDispatcher(&dispatcher);
    vsm::test::TempFolder top;
    const std::string take = top.file("take 3");
    std::filesystem::create_directories(take + "/sub");
    std::ofstream(take + "/a.wav") << "data";
    for (const std::string& chosen : {take + "/.", take + "/sub/..", take + "/"}) {
        SCOPED_TRACE(chosen);
        LogOnToSend();
        gluey->SetSourcePath(chosen);
        EXPECT_EQ(CStatus::GetStatus()->GetDeliveryName(), "take 3");
        EXPECT_TRUE(vsm::test::Eventually([&] {
            dispatcher.waitPumping({}, 0);
            return !CDeliveryWorkerControl::GetInstance()->IsRunning();
        }));
        gluey->Logoff(false);
    }
    vsm::platform::setUiDispatcher(nullptr);
    CDeliveryWorkerControl::DeleteInstance();
}

TEST_F(DeliveryGlueyTest, UploadPassedSendsOnlyRecipientPartsToFinish) {
    LogOnToSend();
    gluey->RequestPrice("a@x.example b@x.example", "", -1, 0);
    gluey->OnDeliveryPrice(0, "");
    gluey->StartDelivery();
    gluey->Services().OnPostComplete(0x00040103);
    EXPECT_TRUE(facade.finishes.empty());
    gluey->Services().OnPostComplete(0);
    ASSERT_EQ(facade.finishes.size(), 1u);
    for (const std::string& part : facade.finishes[0])
        EXPECT_EQ(part.size(), kRecipientPartLength);
}

TEST_F(DeliveryGlueyTest, NewPriceAskedAtCreateIsAcceptedOrDeclined) {
    LogOnToSend();
    gluey->RequestPrice("a@x.example", "", -1, 0);
    gluey->OnDeliveryPrice(5, "");
    gluey->StartDelivery();
    gluey->OnTransferEnded(0x00040103, "cancelled", 0);
    EXPECT_TRUE(ui.questions.empty());

    ui.okCancelAnswers = {true, false};
    gluey->OnTransferEnded(static_cast<int32_t>(0x88040149), "The price is now 9", 9);
    EXPECT_EQ(facade.createdWithCost, (std::vector<int32_t>{5, 9}));
    gluey->OnTransferEnded(static_cast<int32_t>(0x88040149), "The price is now 11", 11);
    EXPECT_EQ(facade.createdWithCost.size(), 2u);
    EXPECT_EQ(ui.status->calls.back(), "idle");
    EXPECT_NE(std::find(ui.status->calls.begin(), ui.status->calls.end(), "status Cancelled"),
              ui.status->calls.end());
}

TEST_F(DeliveryGlueyTest, AcceptedSendWithoutPackedFilesFailsAndSavesNoState) {
    LogOnToSend();
    gluey->StartDelivery();
    gluey->Services().OnServerDeliveryReply({9, 10, "Song", "ann", ""});
    EXPECT_EQ(facade.enabledWithBlock, std::vector<bool>{true});
    EXPECT_EQ(facade.posts, 0);
    std::string bytes;
    EXPECT_FALSE(ReadStateFile(bytes));
    EXPECT_NE(std::find(ui.status->calls.begin(), ui.status->calls.end(), "status Delivery failed"),
              ui.status->calls.end());
}

TEST_F(DeliveryGlueyTest, FinishCodesForPartlyMailedDeliveriesReadAsSuccess) {
    for (const uint32_t code : {0x8804014Cu, 0x8804014Du}) {
        LogOnToSend();
        gluey->StartDelivery();
        const int32_t before = facade.postLogoffs;
        gluey->OnDeliveryFinished(static_cast<int32_t>(code), "some mail bounced");
        const auto& calls = ui.status->calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "status Delivery sent successfully"),
                  calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "cancel Close"), calls.end());
        EXPECT_EQ(facade.postLogoffs, before + 1);
        EXPECT_TRUE(gluey->GetFolderToOpen().empty());
    }
}

TEST_F(DeliveryGlueyTest, ReceiveByKeyLogsOnAsTheRecipientPart) {
    const std::string key = AKey();
    gluey->ReceiveByKey(key);
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_RECEIVE_DELIVERY);
    EXPECT_EQ(facade.deliveryLogons, std::vector<std::string>{GetRecipientPart(key)});
    EXPECT_EQ(gluey->GetTicket(), GetDeliveryTicket(key));
    uint64_t id = 0;
    ASSERT_EQ(DecodeDeliveryPart(key, id), VSM_OK);
    EXPECT_EQ(gluey->GetDeliveryId(), id);

    gluey->ReceiveByKey(GetRecipientPart(key) + "-short");
    EXPECT_EQ(ui.logonFailures.back(), "Invalid ticket or delivery no longer exists");
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
    EXPECT_EQ(facade.deliveryLogons.size(), 1u);
}

TEST_F(DeliveryGlueyTest, ServerDescriptionOfAnotherDeliveryIsRefused) {
    const std::string key = AKey();
    gluey->ReceiveByKey(key);
    CDeliveryServices& services = gluey->Services();
    services.SetServerKeyText("somebody-else");
    services.OnServerDeliveryReply({5, 1000, "Song", "ann", ""});
    EXPECT_EQ(ui.logonFailures.back(), "Invalid ticket or delivery no longer exists");
    EXPECT_EQ(facade.postLogoffs, 1);
    EXPECT_EQ(ui.folderQuestions, 0);
    // A reply without session changes nothing.
    services.OnServerDeliveryReply({0, 1000, "Song", "ann", ""});
    EXPECT_EQ(facade.postLogoffs, 1);
}

TEST_F(DeliveryGlueyTest, FolderNeedsATenthMoreThanTheDeliveryAndStartsTheDownload) {
    vsm::test::TempFolder small, large;
    const std::string key = AKey();
    gluey->ReceiveByKey(key);
    gluey->Services().SetServerKeyText(GetDeliveryPart(key));
    freeBytes = 1099;
    ui.folders = {small.path(), small.path(), std::nullopt};
    ui.okCancelAnswers = {true, false};
    gluey->Services().OnServerDeliveryReply({5, 1000, "Song", "ann", "hi"});
    EXPECT_EQ(ui.folderQuestions, 2);
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE) << "declined: logged off";

    gluey->ReceiveByKey(key);
    freeBytes = 1101;
    ui.folders = {large.path()};
    gluey->Services().OnServerDeliveryReply({5, 1000, "Song", "ann", "hi"});
    EXPECT_EQ(CStatus::GetStatus()->GetDeliveryLocation(), large.file("Song"));
    EXPECT_EQ(gluey->GetMessage(), "hi");
    EXPECT_EQ(facade.reloads, 1);
    std::string state;
    ASSERT_TRUE(ReadStateFile(state));
    DeliveryReceiveState receive;
    ASSERT_TRUE(DecodeReceiveState(state, receive));
    EXPECT_EQ(receive.downloadLocation, large.file("Song"));
}

// The user abandons a receive: what it wrote goes, and the folder made for
// it; the user's own files stay.
TEST_F(DeliveryGlueyTest, ACancelledReceiveRemovesWhatItWrote) {
    vsm::test::TempFolder chosen;
    writeFile(chosen.file("mine.txt"), "the user's");
    ReceiveSongInto(chosen.path());
    facade.loggedOn = true;
    const std::string folder = CStatus::GetStatus()->GetDownloadFolder();
    ASSERT_EQ(folder, chosen.file("Song") + "/");
    const std::string spool = gluey->TxnHost().GetDownloadSpoolName();
    ASSERT_FALSE(spool.empty());
    writeFile(spool + ".inc", "half a spool");
    writeFile(folder + "0123456789abcdef0123456789a.inc", "half a file");
    writeFile(folder + "fedcba9876543210fedcba98765", "a whole file");

    ASSERT_TRUE(gluey->ConfirmCancel());
    gluey->Logoff(false);
    EXPECT_FALSE(fs::exists(chosen.file("Song")));
    EXPECT_EQ(readFile(chosen.file("mine.txt")), "the user's");
    std::string state;
    EXPECT_FALSE(ReadStateFile(state));
}

// The user's cancel of a receive is no failure: the cancel its log-off brings
// to the spool's download, or to the unpack of a resumed receive, reports
// nothing more, neither to the user nor in the program's outcome.
TEST_F(DeliveryGlueyTest, TheCancelOfAReceiveIsReportedByNobodyAsAFailure) {
    const std::pair<const char*, std::function<void()>> cancelled[] = {
        {"download",
         [] {
             CDeliveryEvents events;
             events.OnDownloadFailed(DELIVERY_CANCELLED);
         }},
        {"unpack",
         [this] { gluey->Services().OnUnpackComplete(DELIVERY_CANCELLED, {}, std::string()); }},
    };
    for (const auto& [step, cancelStep] : cancelled) {
        SCOPED_TRACE(step);
        vsm::test::TempFolder chosen;
        ReceiveSongInto(chosen.path());
        facade.loggedOn = true;
        ASSERT_TRUE(ui.status);
        ASSERT_TRUE(gluey->ConfirmCancel());
        gluey->Logoff(false);
        cancelStep();
        EXPECT_TRUE(ui.outcomes.empty());
        EXPECT_EQ(std::find_if(ui.status->calls.begin(), ui.status->calls.end(),
                               [](const std::string& call) {
                                   return call.find("has failed") != std::string::npos ||
                                          call.find("Couldn't unpack") != std::string::npos;
                               }),
                  ui.status->calls.end());
        EXPECT_FALSE(gluey->HasFailed());
    }
}

// A join the log-off cancels (a ticket handed over while the receive joined)
// is no refusal: the receive that follows is not told its ticket is invalid.
TEST_F(DeliveryGlueyTest, AJoinCancelledByTheLogoffTellsTheNextReceiveNothing) {
    gluey->ReceiveByKey(AKey());
    gluey->Logoff(false);
    gluey->ReceiveByKey(AKey());
    CDeliveryEvents events;
    events.OnLoadSessionFailed(0x00040103, "Cancelled", 5);
    EXPECT_TRUE(ui.logonFailures.empty());
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_RECEIVE_DELIVERY);
    // A join the server refuses still says so.
    events.OnLoadSessionFailed(static_cast<int32_t>(0x88040147), "No such delivery", 5);
    EXPECT_EQ(ui.logonFailures,
              std::vector<std::string>{"Invalid ticket or delivery no longer exists"});
}

// Whether the thread waits (on a lock or a join; not on the disk).
bool ThreadSleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// Holds the worker's first report until the receive is cancelled; then, as a
// worker between two checks of the cancel would, it writes once more into
// the download folder, as soon as its canceller removed that folder or
// waits for the worker.
class LateWritingProgress final : public IDeliveryProgress {
public:
    LateWritingProgress(std::string folder, pid_t canceller)
        : m_folder(std::move(folder)), m_canceller(canceller) {}
    void AddAggregateWork(int32_t, int64_t, int32_t) override {
        if (reached.exchange(true))
            return;
        CDeliveryWorkerControl* control = CDeliveryWorkerControl::GetInstance();
        while (!control->IsCancelled())
            std::this_thread::yield();
        while (fs::exists(m_folder) && !ThreadSleeps(m_canceller))
            std::this_thread::yield();
        fs::create_directories(m_folder);
        writeFile(m_folder + "/0123456789abcdef0123456789a", "written after the cancel");
    }
    void SubmitQuibWeight(float) override {}
    void SubmitZlibWeight(float) override {}
    std::atomic<bool> reached{false};

private:
    std::string m_folder;
    pid_t m_canceller;
};

// A receive the user abandons while its worker runs: the worker has stopped
// before what the receive wrote is removed, so nothing of it comes back.
TEST_F(DeliveryGlueyTest, AnAbandonedReceiveIsRemovedOnlyOnceItsWorkerStopped) {
    vsm::test::TempFolder chosen, received;
    ReceiveSongInto(chosen.path());
    facade.loggedOn = true;
    const std::string folder = chosen.file("Song");
    ASSERT_EQ(CStatus::GetStatus()->GetDownloadFolder(), folder + "/");

    // A spool for the worker to read, outside the download folder.
    CDeliveryScript script;
    writeFile(received.file("take.wav"), "data");
    CDeliveryObject object(DELIVERY_PROGRESS_ID,
                           [](int32_t, int32_t, int32_t) { return int32_t{VSM_OK}; });
    ASSERT_EQ(object.SetFile(received.file("take.wav"), received.path()), VSM_OK);
    script.WriteObject(&object);
    script.SwitchToScript();
    std::string spool;
    script.GetSpoolFilename(spool);

    LateWritingProgress late(folder, static_cast<pid_t>(::syscall(SYS_gettid)));
    IDeliveryProgress* before = IDeliveryProgress::GetInstance();
    IDeliveryProgress::SetInstance(&late);
    CDeliveryWorkerControl* control = CDeliveryWorkerControl::GetInstance();
    ASSERT_NE(control->StartScript(chosen.path(), spool, kDeliveryTaskId), nullptr);
    ASSERT_TRUE(vsm::test::Eventually([&] { return late.reached.load(); }));

    ASSERT_TRUE(gluey->ConfirmCancel());
    gluey->Logoff(false);
    EXPECT_FALSE(control->IsRunning()) << "the log-off did not wait for the worker";
    ASSERT_TRUE(vsm::test::Eventually([&] { return !control->IsRunning(); }));
    IDeliveryProgress::SetInstance(before);
    EXPECT_FALSE(fs::exists(folder)) << "what the worker wrote came back after the removal";
}

// A receive whose work outruns what it was announced with shows no more
// than 99 %: 100 only once everything arrived and was restored.
TEST_F(DeliveryGlueyTest, TheBarOfAReceiveReachesNoHundredWhileItRuns) {
    vsm::test::TempFolder chosen;
    ReceiveSongInto(chosen.path());
    ASSERT_TRUE(ui.status);
    CProgressHandler::GetInstance()->AddAggregateWork(-4, 450, 1);
    CProgressHandler::GetInstance()->AddAggregateWork(-4, 5000, 1);
    std::vector<int32_t> shown;
    for (const std::string& call : ui.status->calls)
        if (call.starts_with("progress ") && call != "progress -1" && call != "progress -2")
            shown.push_back(std::stoi(call.substr(9)));
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(*std::max_element(shown.begin(), shown.end()), 99);
}

TEST_F(DeliveryGlueyTest, ANegativeDeliverySizeLeavesNoRoomToUnpackBeyondIt) {
    // A size below nothing is no size told: the unpack is bounded as for an
    // empty delivery, not left without a bound.
    for (const int64_t told : {int64_t{-1}, INT64_MIN}) {
        SCOPED_TRACE(told);
        vsm::test::TempFolder folder;
        const std::string key = AKey();
        gluey->ReceiveByKey(key);
        gluey->Services().SetServerKeyText(GetDeliveryPart(key));
        ui.folders = {folder.path()};
        gluey->Services().OnServerDeliveryReply({5, told, "Song", "ann", ""});
        EXPECT_EQ(gluey->Services().GetAnnouncedSize(), 0);
        gluey->Logoff(false);
    }
}

TEST_F(DeliveryGlueyTest, AResumedReceiveContinuesInTheFolderItsFirstAttemptMade) {
    // The first attempt made "Song", or "Song 1" beside the user's own
    // "Song"; it was stopped before the spool arrived.
    for (const std::string made : {"Song", "Song 1"}) {
        SCOPED_TRACE(made);
        vsm::test::TempFolder parent;
        std::filesystem::create_directories(parent.file("Song"));
        std::filesystem::create_directories(parent.file(made));
        const std::string key = AKey();
        // A resume starts from its own record.
        ASSERT_TRUE(SaveReceiveState({key, parent.file(made)}));
        gluey->ReceiveByKey(DeliveryReceiveStart{key, parent.file(made), true});
        gluey->Services().SetServerKeyText(GetDeliveryPart(key));
        gluey->Services().OnServerDeliveryReply({5, 1000, "Song", "ann", "hi"});
        EXPECT_EQ(CStatus::GetStatus()->GetDeliveryLocation(), parent.file(made));
        EXPECT_EQ(CStatus::GetStatus()->GetDownloadFolder(), parent.file(made) + "/");
        EXPECT_FALSE(std::filesystem::exists(parent.file(made + "/Song")));
        gluey->Logoff(false);
    }
}

// A log-off ends the delivery's own state file only, and only while logged
// on; one an earlier delivery left to resume is never this log-off's to drop
// (the user logged on through the Send page and left the wizard).
TEST_F(DeliveryGlueyTest, LogoffDeletesItsOwnStateFileOnlyWhenLoggedOn) {
    const std::string earlierKey = AKey();
    ASSERT_TRUE(SaveReceiveState({earlierKey, "/x"}));
    LogOnToSend();
    gluey->Logoff(true);
    std::string bytes;
    DeliveryReceiveState kept;
    ASSERT_TRUE(ReadStateFile(bytes)) << "an earlier delivery's, kept to resume";
    ASSERT_TRUE(DecodeReceiveState(bytes, kept));
    EXPECT_EQ(kept.key, earlierKey);
    EXPECT_EQ(ui.loginPages, std::vector<int32_t>{0});
    ASSERT_TRUE(DeleteStateFile());
    facade.loggedOn = false;

    vsm::test::TempFolder chosen;
    ReceiveSongInto(chosen.path());
    ASSERT_TRUE(ReadStateFile(bytes));
    gluey->Logoff(false);
    EXPECT_TRUE(ReadStateFile(bytes)) << "not logged on: kept for the next start";

    gluey->ReceiveByKey({kept.key, chosen.file("Song"), true});
    facade.loggedOn = true;
    gluey->Logoff(true);
    EXPECT_FALSE(ReadStateFile(bytes));
    EXPECT_EQ(gluey->GetTicket(), std::string(32, '?'));
}

// There is one state file per user: a new receive would replace the kept
// delivery's record, and with it a send's keys or the key of a receive
// under way. It is refused, saying what is kept, and the record stays.
TEST_F(DeliveryGlueyTest, ANewReceiveNeverReplacesAKeptDelivery) {
    DeliverySendState send;
    send.sourcePath = "/home/ann/take.w64";
    send.deliveryName = "take.w64";
    send.deliveryId = 7;
    send.recipients = {{"bob@b.example", AKey()}};
    const std::string keptKey = AKey();
    const struct {
        const char* kept;
        std::function<bool()> save;
        const char* named;
    } cases[] = {
        {"an interrupted send", [&] { return SaveSendState(send); }, "/home/ann/take.w64"},
        {"an interrupted receive of another key",
         [&] {
             return SaveReceiveState({keptKey, "/home/bob/Song"});
         },
         "/home/bob/Song"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        ASSERT_TRUE(c.save());
        std::string before;
        ASSERT_TRUE(ReadStateFile(before));
        ui.messages.clear();
        ui.loginPages.clear();
        facade.deliveryLogons.clear();

        const std::string key = AKey();
        ui.ShowConnecting(); // as a ticket opened does
        gluey->ReceiveByKey(key);
        EXPECT_FALSE(ui.loginProgressUp) << "no box left behind the Connect dialog";
        if (!facade.deliveryLogons.empty()) {
            // Let through, it would go on to its folder and record itself.
            vsm::test::TempFolder chosen;
            gluey->Services().SetServerKeyText(GetDeliveryPart(key));
            ui.folders = {chosen.path()};
            gluey->Services().OnServerDeliveryReply({5, 1000, "Song", "ann", "hi"});
            gluey->Logoff(false);
        }
        std::string after;
        ASSERT_TRUE(ReadStateFile(after));
        EXPECT_EQ(after, before);
        EXPECT_TRUE(facade.deliveryLogons.empty()) << "nothing starts";
        EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].find(c.named), std::string::npos) << ui.messages[0];
        EXPECT_NE(ui.messages[0].find("resume"), std::string::npos) << ui.messages[0];
        EXPECT_EQ(ui.loginPages, std::vector<int32_t>{3});
        ASSERT_TRUE(DeleteStateFile());
    }
    // The kept receive itself still goes on: resumed, or its ticket opened
    // again.
    for (const bool resuming : {true, false}) {
        facade.deliveryLogons.clear();
        ASSERT_TRUE(SaveReceiveState({keptKey, "/home/bob/Song"}));
        gluey->ReceiveByKey({keptKey, resuming ? "/home/bob/Song" : "", resuming});
        EXPECT_EQ(facade.deliveryLogons, std::vector<std::string>{GetRecipientPart(keptKey)});
        gluey->Logoff(false);
    }
}

// The resume question closed without an answer keeps the delivery with its
// keys: nothing is deleted, nothing starts, and no send or receive the user
// starts next may save its own state over it. Only No abandons it.
TEST_F(DeliveryGlueyTest, AResumeQuestionLeftUnansweredKeepsTheDeliveryAndNothingRunsOverIt) {
    DeliverySendState send;
    send.sourcePath = "/home/ann/take.w64";
    send.deliveryName = "take.w64";
    send.deliveryId = 7;
    send.ticket = std::string(32, 'a');
    send.recipients = {{"bob@b.example", AKey()}};
    const struct {
        const char* name;
        ResumeChoice answer;
    } cases[] = {
        {"abandoned", ResumeChoice::Abandon},
        {"closed unanswered", ResumeChoice::Keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SaveSendState(send));
        std::string before;
        ASSERT_TRUE(ReadStateFile(before));
        ui.resumeAnswer = c.answer;
        ui.messages.clear();
        ui.logonFailures.clear();
        ui.loginPages.clear();
        ui.savedPasswordLogons = 0;
        facade.logons.clear();

        CDeliveryFileOpener(gluey->ResumeHost()).OpenDeliveryFile(GetStateFilePath());
        std::string after;
        EXPECT_EQ(ui.savedPasswordLogons, 0) << "nothing resumes";
        EXPECT_EQ(ui.loginPages, std::vector<int32_t>{0});
        if (c.answer == ResumeChoice::Abandon) {
            EXPECT_FALSE(ReadStateFile(after)) << "No abandons it";
            EXPECT_TRUE(ui.messages.empty());
            continue;
        }
        ASSERT_TRUE(ReadStateFile(after));
        EXPECT_EQ(after, before);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].find("/home/ann/take.w64"), std::string::npos) << ui.messages[0];
        EXPECT_NE(ui.messages[0].find("resume it or abandon it"), std::string::npos);
        CDeliveryLock another;
        EXPECT_TRUE(another.Hold()) << "nothing runs: another start may resume it";
        another.Release();
        ASSERT_TRUE(DeleteStateFile());
    }
}

// A send started from the Connect dialog while a delivery is kept would save
// its state over the kept one's record, and with it keys that may live
// nowhere else: it is refused before it logs on.
TEST_F(DeliveryGlueyTest, ANewSendNeverReplacesAKeptDelivery) {
    DeliverySendState send;
    send.sourcePath = "/home/ann/take.w64";
    send.deliveryName = "take.w64";
    send.deliveryId = 7;
    send.recipients = {{"bob@b.example", AKey()}};
    const struct {
        const char* kept;
        std::function<bool()> save;
        const char* named;
    } cases[] = {
        {"an interrupted send", [&] { return SaveSendState(send); }, "/home/ann/take.w64"},
        {"an interrupted receive",
         [&] {
             return SaveReceiveState({AKey(), "/home/bob/Song"});
         },
         "/home/bob/Song"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        ASSERT_TRUE(c.save());
        std::string before;
        ASSERT_TRUE(ReadStateFile(before));
        ui.logonFailures.clear();
        ui.wizard.reset();
        facade.logons.clear();

        LogOnToSend();
        EXPECT_TRUE(facade.logons.empty()) << "nothing logs on";
        EXPECT_FALSE(ui.wizard) << "nothing is packed";
        EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
        ASSERT_EQ(ui.logonFailures.size(), 1u);
        EXPECT_NE(ui.logonFailures[0].find(c.named), std::string::npos) << ui.logonFailures[0];
        EXPECT_NE(ui.logonFailures[0].find("resume it or abandon it"), std::string::npos);
        CDeliveryLock another;
        EXPECT_TRUE(another.Hold()) << "the refused send holds no lock";
        another.Release();
        gluey->Logoff(false);
        std::string after;
        ASSERT_TRUE(ReadStateFile(after));
        EXPECT_EQ(after, before);
        ASSERT_TRUE(DeleteStateFile());
    }
    // Nothing kept, a send logs on as before.
    ui.logonFailures.clear();
    LogOnToSend();
    EXPECT_EQ(facade.logons.size(), 1u);
    EXPECT_TRUE(ui.logonFailures.empty());
    gluey->Logoff(false);
}

// A send resumed without a saved logon waits for the user's logon in the
// Connect dialog, on its Send Delivery page: that logon continues the kept
// send with its own keys, rather than starting a new send that would take
// the kept one's place and keys. A receive started there instead leaves the
// kept send as it is, as any new delivery does.
TEST_F(DeliveryGlueyTest, ASendResumedWithoutASavedLogonGoesOnOnceTheUserLogsOn) {
    vsm::test::TempFolder source;
    const std::string keptKey = AKey();
    ui.passwordSaved = false;
    for (const bool receiveInstead : {false, true}) {
        SCOPED_TRACE(receiveInstead ? "a receive instead" : "the user logs on to send");
        const DeliverySendState state = KeepASend(source, keptKey);
        std::string before;
        ASSERT_TRUE(ReadStateFile(before));
        ui.loginPages.clear();
        ui.wizard.reset();
        ui.messages.clear();
        facade.loadedSessions.clear();
        facade.deliveryLogons.clear();

        gluey->ResumeSend(state);
        EXPECT_EQ(ui.loginPages, std::vector<int32_t>{2}) << "the Send Delivery page";
        if (receiveInstead) {
            gluey->ReceiveByKey(AKey());
            EXPECT_TRUE(facade.deliveryLogons.empty()) << "refused: the send is kept";
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_NE(ui.messages[0].find(source.path()), std::string::npos) << ui.messages[0];
        } else {
            LogOnToSend();
            EXPECT_FALSE(ui.wizard) << "no new send is packed";
            EXPECT_EQ(facade.loadedSessions, std::vector<int32_t>{5}) << "rejoins its session";
            EXPECT_EQ(gluey->GetTicket(), state.ticket);
            ASSERT_EQ(gluey->GetRecipients().size(), 1u);
            EXPECT_EQ(gluey->GetRecipients().begin()->second, keptKey);
        }
        std::string after;
        ASSERT_TRUE(ReadStateFile(after));
        EXPECT_EQ(after, before) << "the kept send's record and keys stay";
        facade.loggedOn = false;
        gluey->Logoff(false);
        ASSERT_TRUE(ReadStateFile(after));
        EXPECT_EQ(after, before);
        ui.status.reset();
        EXPECT_TRUE(fs::exists(state.scriptPath)) << "what resumes it stays";
        EXPECT_TRUE(fs::exists(state.spoolPath));
        ASSERT_TRUE(DeleteStateFile());
        fs::remove(state.scriptPath);
        fs::remove(state.spoolPath);
    }
}

// A resumed send whose logon could not start (no saved password) or was
// refused leaves the user at the Connect dialog with the send still kept: a
// ticket received from there would save its state over the send's record,
// and with it the only copy of its keys.
TEST_F(DeliveryGlueyTest, AResumedSendThatCouldNotLogOnStillBlocksANewReceive) {
    const struct {
        const char* name;
        bool passwordSaved;
    } cases[] = {
        {"no saved password", false},
        {"the resume's logon refused", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vsm::test::TempFolder source;
        const DeliverySendState state = KeepASend(source, AKey());
        std::string before;
        ASSERT_TRUE(ReadStateFile(before));
        ui.passwordSaved = c.passwordSaved;
        ui.messages.clear();
        facade.deliveryLogons.clear();

        gluey->ResumeSend(state);
        if (c.passwordSaved) {
            gluey->Logon("Ann", "PassWord"); // as the saved password's logon does
            gluey->ShowLogonError(static_cast<int32_t>(VSM_E_CANNOT_CONNECT));
        }
        gluey->ReceiveByKey(AKey()); // a ticket entered on the Receive tab
        EXPECT_TRUE(facade.deliveryLogons.empty()) << "nothing starts";
        gluey->Logoff(false);
        std::string after;
        ASSERT_TRUE(ReadStateFile(after));
        EXPECT_EQ(after, before) << "the send's keys are kept";
        ASSERT_TRUE(DeleteStateFile());
    }
    ui.passwordSaved = true;
}

// The server answered the finish (it told the recipients) and the program
// stopped before its record went: the next start finishes the send's
// clean-up without the server, saving the summary only if the first run had
// not, and never asks the server to finish it again.
TEST_F(DeliveryGlueyTest, ASendTheServerFinishedBeforeTheStopIsNeverFinishedAgain) {
    vsm::test::TempFolder source;
    vsm::test::TempFolder summaries;
    for (const bool summarySaved : {true, false}) {
        SCOPED_TRACE(summarySaved ? "its summary saved before the stop" : "its summary unsaved");
        DeliverySendState kept = KeepASend(source, AKey());
        kept.summaryUnsaved = true;
        ASSERT_TRUE(SaveSendState(kept));
        CDeliveryTxnHost host;
        host.OnFinishAnswered(0);
        if (summarySaved) {
            ASSERT_TRUE(RecordSummarySaved(kept.deliveryId));
        }
        std::string bytes;
        DeliverySendState state;
        ASSERT_TRUE(ReadStateFile(bytes));
        ASSERT_TRUE(DecodeSendState(bytes, state));
        EXPECT_EQ(state.summaryUnsaved, !summarySaved);
        ui.keyWarnings = 0;
        ui.keyWarningAnswer = {true, false};
        ui.summaryPath = summaries.file(summarySaved ? "first.txt" : "second.txt");
        ui.outcomes.clear();

        gluey->ResumeSend(state);
        EXPECT_TRUE(facade.logons.empty()) << "the server is not asked again";
        EXPECT_TRUE(facade.finishes.empty());
        const std::vector<std::pair<int32_t, std::string>> sent = {
            {0, "Delivery sent successfully."}};
        EXPECT_EQ(ui.outcomes, sent);
        ASSERT_TRUE(ui.status);
        EXPECT_NE(std::find(ui.status->calls.begin(), ui.status->calls.end(),
                            std::string("status ") + kFinishedBeforeTheStopText),
                  ui.status->calls.end());
        EXPECT_EQ(ui.keyWarnings, summarySaved ? 0 : 1);
        EXPECT_EQ(fs::exists(*ui.summaryPath), !summarySaved);
        EXPECT_FALSE(ReadStateFile(bytes)) << "nothing left to resume";
        EXPECT_FALSE(WasSendFinished(kept.deliveryId));
        EXPECT_FALSE(fs::exists(kept.spoolPath));
        EXPECT_FALSE(fs::exists(kept.scriptPath));
        gluey->Logoff(false);
        ui.status.reset();
    }
}

// A send that failed is kept for its resume; one that can never go on is
// given up at its log-off, record and packed files, so that it blocks none of
// the user's other deliveries.
TEST_F(DeliveryGlueyTest, OnlyASendThatCanNeverGoOnIsGivenUpWhenItFails) {
    const struct {
        const char* name;
        int32_t code;
        bool kept;
    } cases[] = {
        {"failed", VSM_E_UNKNOWN, true},
        {"can never go on", DELIVERY_CANNOT_BE_SENT, false},
    };
    CDeliveryEvents events;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vsm::test::TempFolder source;
        const DeliverySendState state = KeepASend(source, AKey());
        ui.outcomes.clear();
        gluey->ResumeSend(state);
        gluey->Logon("Ann", "PassWord");
        facade.loggedOn = true;
        gluey->OnLoggedOn();
        events.OnPostComplete(c.code, "why", nullptr);
        gluey->Logoff(false);
        const std::vector<std::pair<int32_t, std::string>> failed = {{c.code, "why"}};
        EXPECT_EQ(ui.outcomes, failed);
        std::string bytes;
        EXPECT_EQ(ReadStateFile(bytes), c.kept);
        EXPECT_EQ(fs::exists(state.scriptPath), c.kept);
        EXPECT_EQ(fs::exists(state.spoolPath), c.kept);
        DeleteStateFile();
        fs::remove(state.scriptPath);
        fs::remove(state.spoolPath);
        ui.status.reset();
        facade.loggedOn = false;
    }
}

// A receive whose unpack fails has logged off when it ends: it still ends as
// a receive, and its summary, which holds its key, is never offered as a
// send's.
TEST_F(DeliveryGlueyTest, AnUnpackThatFailsEndsAsAReceiveOfferingNoSummary) {
    vsm::test::TempFolder chosen;
    ReceiveSongInto(chosen.path());
    facade.loggedOn = true;
    gluey->Services().OnUnpackComplete(static_cast<int32_t>(0x84140103), {}, std::string());
    ASSERT_TRUE(ui.status);
    const auto& calls = ui.status->calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "pause Close"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "cancel Close"), calls.end());
}

TEST_F(DeliveryGlueyTest, AbortIsAskedOnlyWhileADeliveryRuns) {
    EXPECT_TRUE(gluey->ConfirmAbort(APP_MODE_SEND_DELIVERY));
    EXPECT_TRUE(ui.questions.empty());
    gluey->ReceiveByKey(AKey());
    CStatus::GetStatus()->BeginModal();
    EXPECT_FALSE(gluey->ConfirmAbort(APP_MODE_SEND_DELIVERY));
    CStatus::GetStatus()->EndModal();
    EXPECT_TRUE(ui.questions.empty());
    ui.okCancelAnswers = {true};
    EXPECT_TRUE(gluey->ConfirmAbort(APP_MODE_SEND_DELIVERY));
    EXPECT_EQ(ui.questions[0].rfind("A receive delivery operation is currently in progress.", 0),
              0u);
    EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
}

TEST_F(DeliveryGlueyTest, PauseReachesWorkerAndFacadeOnlyWhenItChanges) {
    gluey->SetPaused(true);
    EXPECT_TRUE(facade.pauses.empty()) << "not logged on";
    facade.loggedOn = true;
    gluey->SetPaused(true);
    facade.paused = true;
    gluey->SetPaused(true);
    gluey->SetPaused(false);
    EXPECT_EQ(facade.pauses, (std::vector<bool>{true, false}));
}

TEST_F(DeliveryGlueyTest, SummaryIsSavedAsAPrivateFileNamedAfterTheDelivery) {
    vsm::test::TempFolder folder;
    CStatus::GetStatus()->SetDeliveryName("Song");
    ui.summaryPath = folder.file("Song Summary.txt");
    ui.keyWarningAnswer = {true, false};
    gluey->SetKeyInEmail(false);
    gluey->OfferSummary(nullptr);
    EXPECT_EQ(ui.suggestedSummaryName, "Song Summary.txt");
    struct stat info {};
    ASSERT_EQ(::stat(ui.summaryPath->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(gluey->IsSummaryUnsaved());
    gluey->OfferSummary(nullptr);
    EXPECT_EQ(ui.keyWarnings, 1) << "offered once";
}

TEST_F(DeliveryGlueyTest, PushedPageOpensOnlyAfterConsentAndOnlyForTheWeb) {
    ui.okCancelAnswers = {false, true};
    gluey->OpenUrl("https://example.com/update");
    gluey->OpenUrl("https://example.com/update");
    gluey->OpenUrl("file:///etc/passwd");
    EXPECT_EQ(ui.openedUrls, std::vector<std::string>{"https://example.com/update"});
    EXPECT_EQ(ui.questions.size(), 2u);
}

TEST_F(DeliveryGlueyTest, EventsSinkIgnoresCollaborationAndReadsCustomInfoWithItsLength) {
    CDeliveryEvents events;
    events.OnChat(1, "hello");
    events.OnUserLeft(3);
    EXPECT_TRUE(events.OnSessionKeyNeeded("check"));
    EXPECT_TRUE(ui.messages.empty());

    FakeSessionInfo cut(5, 10, std::string("hi\0rest", 7), 7);
    EXPECT_EQ(DescribeDelivery(cut).message, "hi");
    // No NUL inside the claimed length: the text ends with it.
    FakeSessionInfo unterminated(5, 10, "abcdef", 3);
    EXPECT_EQ(DescribeDelivery(unterminated).message, "abc");
    EXPECT_EQ(DescribeDelivery(unterminated).name, "Song");
}

TEST_F(DeliveryGlueyTest, CancelledUploadEndsTheDeliveryThroughTheSink) {
    LogOnToSend();
    gluey->StartDelivery();
    gluey->SetSummaryUnsaved(true);
    CDeliveryEvents events;
    events.OnPostComplete(0x00040103, "Cancelled", nullptr);
    EXPECT_FALSE(gluey->IsSummaryUnsaved());
    EXPECT_TRUE(facade.finishes.empty());
    EXPECT_NE(std::find(ui.status->calls.begin(), ui.status->calls.end(), "status Cancelled"),
              ui.status->calls.end());
}

} // namespace

// The server no longer knows a running delivery (a restarted server, an
// expired delivery): it ends in its status window with that reason, with no
// box and no Connect dialog over the window, and the ends its transfers
// report after it change nothing. A receive removes what it wrote and says
// where that was; a send stays kept for the next start.
// A delivery that ends while a reconnect shows (the server refuses it for
// good) no longer says it reconnects under its reason.
TEST_F(DeliveryGlueyTest, AnEndedDeliveryNoLongerShowsItsReconnect) {
    vsm::test::TempFolder chosen;
    ReceiveSongInto(chosen.path());
    facade.loggedOn = true;
    ASSERT_TRUE(ui.status);
    gluey->OnReconnecting();
    gluey->OnDeliveryFinished(static_cast<int32_t>(VSM_E_CONNECTION), "The delivery has failed.");
    const std::vector<std::string>& calls = ui.status->calls;
    const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& call) {
        return call.starts_with("reconnecting");
    });
    ASSERT_NE(last, calls.rend());
    EXPECT_EQ(*last, "reconnecting hidden");
    gluey->Logoff(false);
}

TEST_F(DeliveryGlueyTest, ADeliveryTheServerForgotEndsInItsStatusWindowWithTheReason) {
    const auto shows = [this](const std::string& call) {
        return std::find(ui.status->calls.begin(), ui.status->calls.end(), call) !=
               ui.status->calls.end();
    };
    const auto mentions = [this](const std::string& part) {
        return std::any_of(
            ui.status->calls.begin(), ui.status->calls.end(),
            [&](const std::string& call) { return call.find(part) != std::string::npos; });
    };
    CDeliveryEvents events;
    // The reconnect of a receive logs on with its key, which the server
    // refuses, then its rejoin is refused: the log-off the refused logon
    // brings may come before the window hears why.
    enum class Order { KeyRefusedFirst, LoggedOffFirst };
    for (const Order order : {Order::KeyRefusedFirst, Order::LoggedOffFirst}) {
        SCOPED_TRACE(order == Order::KeyRefusedFirst ? "key refused first" : "logged off first");
        ui.outcomes.clear();
        vsm::test::TempFolder chosen;
        writeFile(chosen.file("mine.txt"), "the user's");
        ReceiveSongInto(chosen.path());
        facade.loggedOn = true;
        const std::string folder = CStatus::GetStatus()->GetDownloadFolder();
        const std::string spool = gluey->TxnHost().GetDownloadSpoolName();
        ASSERT_FALSE(spool.empty());
        writeFile(spool + ".inc", "a third of a spool");
        writeFile(folder + "0123456789abcdef0123456789a.inc", "half a file");
        ASSERT_TRUE(ui.status);
        ui.status->calls.clear();

        facade.loggedOn = false;
        if (order == Order::KeyRefusedFirst) {
            events.OnLogonFailed(static_cast<int32_t>(VSM_E_INVALID_DELIVERY_TICKET));
            events.OnConnectionLost(VSM_E_OBJECT_DELETED);
        } else {
            gluey->Logoff(false);
            events.OnConnectionLost(VSM_E_OBJECT_DELETED);
        }
        events.OnDownloadFailed(VSM_E_OBJECT_DELETED);
        const std::string text = std::string(kDeliveryForgottenText) + "  What it wrote in \"" +
                                 chosen.file("Song") + "\" is removed.";
        EXPECT_TRUE(shows("status " + text));
        EXPECT_FALSE(mentions("has failed"));
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_TRUE(ui.logonFailures.empty());
        EXPECT_TRUE(ui.loginPages.empty());
        const std::vector<std::pair<int32_t, std::string>> outcome = {{VSM_E_OBJECT_DELETED, text}};
        EXPECT_EQ(ui.outcomes, outcome);

        gluey->Logoff(false);
        EXPECT_FALSE(fs::exists(chosen.file("Song")));
        EXPECT_EQ(readFile(chosen.file("mine.txt")), "the user's");
        std::string state;
        EXPECT_FALSE(ReadStateFile(state)) << "no start could resume it";
    }
    ui.outcomes.clear();
    ui.status.reset();
    {
        SCOPED_TRACE("send");
        LogOnToSend();
        gluey->RequestPrice("a@x.example", "", -1, 0);
        gluey->OnDeliveryPrice(3, "");
        gluey->StartDelivery();
        gluey->SaveSendState();
        ASSERT_TRUE(gluey->HasStateRecord());
        facade.loggedOn = false;
        events.OnConnectionLost(VSM_E_OBJECT_DELETED);
        events.OnPostComplete(0x00040103, "Delivery Cancelled.", nullptr);
        EXPECT_TRUE(shows("status " + std::string(kDeliveryForgottenText) +
                          "  It is kept: the next start offers to send it again or to abandon "
                          "it."));
        EXPECT_TRUE(shows("cancel Close"));
        EXPECT_FALSE(mentions("Cancelled"));
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_TRUE(ui.loginPages.empty());
        ASSERT_EQ(ui.outcomes.size(), 1u);
        EXPECT_EQ(ui.outcomes[0].first, VSM_E_OBJECT_DELETED);
        gluey->Logoff(false);
        std::string state;
        EXPECT_TRUE(ReadStateFile(state));
    }
}

// The server no longer knows the send being resumed (its rejoin is refused,
// at the logon or later): the user is asked, in this system's words, to send
// the source again as a new delivery or to abandon it. Either answer ends the
// kept delivery, its state file and packed files, so no later start asks
// about it again; unanswered, all of it stays for the next start.
// The server refusing a reconnect for good (a suspended account) while the
// send wizard is up: the wizard goes before the box and the Connect dialog,
// which would otherwise open over a wizard left with no logon to send with.
TEST_F(DeliveryGlueyTest, AConnectionLostForGoodClosesTheSendWizardFirst) {
    CDeliveryEvents events;
    LogOnToSend();
    ASSERT_TRUE(ui.wizard);
    ASSERT_FALSE(ui.status);
    ui.messages.clear();
    ui.loginPages.clear();

    events.OnConnectionLost(VSM_E_CONNECTION);
    EXPECT_EQ(ui.wizard->closes, 1);
    ASSERT_EQ(ui.messages.size(), 1u) << "the reason, once";
    EXPECT_EQ(ui.loginPages, std::vector<int32_t>{0});
}

// A receive's reconnect logs on again and shows "Locating Delivery..." over
// the status window; however the delivery then ends, that box goes with it,
// leaving the status window alone to be closed.
TEST_F(DeliveryGlueyTest, AReconnectEndingTheDeliveryLeavesNoProgressBoxOverTheStatusWindow) {
    CDeliveryEvents events;
    const struct {
        const char* how;
        std::function<void()> end;
    } cases[] = {
        {"the key refused",
         [&] { events.OnLogonFailed(static_cast<int32_t>(VSM_E_INVALID_DELIVERY_TICKET)); }},
        {"the delivery forgotten at its rejoin",
         [&] { events.OnConnectionLost(VSM_E_OBJECT_DELETED); }},
        {"the connection lost", [&] { events.OnConnectionLost(VSM_E_CONNECTION); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        vsm::test::TempFolder chosen;
        ReceiveSongInto(chosen.path());
        ASSERT_TRUE(ui.status);
        ASSERT_FALSE(ui.loginProgressUp);
        gluey->OnLoggedOn(); // the reconnect's logon
        ASSERT_TRUE(ui.loginProgressUp);
        c.end();
        EXPECT_FALSE(ui.loginProgressUp);
        ASSERT_TRUE(ui.status) << "the delivery ends in its status window";
        gluey->Logoff(false);
        ui.status.reset();
    }
}

// A receive's reconnect that logs on again puts "Locating Delivery..." over
// the status window; once the reconnect is done, waits for its next attempt,
// or the delivery is logged off, that box goes, leaving the bar and the
// window's buttons to the user.
TEST_F(DeliveryGlueyTest, AReconnectGoingOnLeavesNoProgressBoxOverTheStatusWindow) {
    CDeliveryEvents events;
    const struct {
        const char* how;
        std::function<void()> after;
    } cases[] = {
        {"the reconnect done", [&] { events.OnResetProgress(); }},
        {"the rejoin failed, the next attempt counted down", [&] { events.OnReconnectFailed(30); }},
        {"the reconnect box's Logoff", [&] { gluey->Logoff(true); }},
        {"the status window's Cancel",
         [&] {
             ASSERT_TRUE(gluey->ConfirmCancel());
             gluey->Logoff(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        vsm::test::TempFolder chosen;
        ReceiveSongInto(chosen.path());
        facade.loggedOn = true;
        ASSERT_TRUE(ui.status);
        events.OnReconnecting();
        gluey->OnLoggedOn(); // the reconnect's logon
        ASSERT_TRUE(ui.loginProgressUp);
        c.after();
        EXPECT_FALSE(ui.loginProgressUp);
        gluey->Logoff(false);
        gluey->OnReconnectDone();
        ui.status.reset();
        DeleteStateFile();
    }
}

// The reconnect box's Logoff while the connection is down gives the delivery
// up unfinished: its state file stays for a resume (a send's holds its keys),
// and it ends in its status window saying so, with no Connect dialog over it.
TEST_F(DeliveryGlueyTest, ALogoffWhileReconnectingKeepsTheDeliveryAndEndsItsWindow) {
    const auto mentions = [this](const std::string& part) {
        return std::any_of(
            ui.status->calls.begin(), ui.status->calls.end(),
            [&](const std::string& call) { return call.find(part) != std::string::npos; });
    };
    vsm::test::TempFolder chosen;
    const struct {
        const char* what;
        std::function<void()> start;
        // How the next start goes on with it, as its status window says.
        const char* next;
    } cases[] = {
        // Its ticket opened again asks for a folder: only the start without
        // one offers to resume it.
        {"a receive", [&] { ReceiveSongInto(chosen.path()); },
         "the next start without a ticket offers to resume it, and its ticket opened again goes "
         "on from what arrived when the same folder is chosen"},
        {"a send",
         [&] {
             LogOnToSend();
             gluey->RequestPrice("a@x.example", "", -1, 0);
             gluey->OnDeliveryPrice(3, "");
             gluey->StartDelivery();
             gluey->SaveSendState();
         },
         "the next start offers to resume it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        facade.loggedOn = true;
        ASSERT_TRUE(gluey->HasStateRecord());
        ASSERT_TRUE(ui.status);
        ui.status->calls.clear();
        ui.loginPages.clear();

        gluey->OnReconnecting();
        gluey->Logoff(true); // the reconnect box's Logoff
        std::string state;
        EXPECT_TRUE(ReadStateFile(state)) << "kept to resume";
        ASSERT_TRUE(ui.status) << "the delivery ends in its status window";
        EXPECT_TRUE(mentions("status ")) << "with the reason";
        EXPECT_TRUE(mentions(c.next));
        EXPECT_TRUE(mentions("cancel Close") || mentions("cancel Quit"));
        EXPECT_TRUE(mentions("reconnecting hidden")) << "no reconnect is under way";
        EXPECT_TRUE(ui.loginPages.empty()) << "its Close brings the Connect dialog";
        EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
        gluey->OnReconnectDone();
        ASSERT_TRUE(DeleteStateFile());
        ui.status.reset();
        facade.loggedOn = false;
    }
}

TEST_F(DeliveryGlueyTest, AResumedSendTheServerForgotIsSentAgainOrAbandonedAsTheUserAnswers) {
    using Answer = IDeliveryUi::ForgottenSend;
    struct Case {
        const char* name;
        Answer answer;
        bool linkGone; // the refusal came as the connection's loss
    };
    const Case cases[] = {
        {"sent again, still logged on", Answer::SendAgain, false},
        {"sent again, the link gone", Answer::SendAgain, true},
        {"abandoned", Answer::Abandon, true},
        {"nobody answers", Answer::Keep, true},
    };
    CDeliveryEvents events;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vsm::test::TempFolder source;
        DeliverySendState state = KeepASend(source, AKey());
        ui.questions.clear();
        ui.outcomes.clear();
        ui.loginPages.clear();
        ui.savedPasswordLogons = 0;
        ui.wizard.reset();
        ui.status.reset();
        ui.forgottenSendAnswer = c.answer;
        ui.messages.clear();
        facade.loadedSessions.clear();

        gluey->ResumeSend(state);
        ASSERT_EQ(ui.savedPasswordLogons, 1);
        gluey->Logon("Ann", "PassWord");
        facade.loggedOn = true;
        gluey->OnLoggedOn();
        ASSERT_EQ(facade.loadedSessions, std::vector<int32_t>{5}) << "rejoins its session";
        ASSERT_TRUE(ui.status);

        if (c.linkGone) {
            facade.loggedOn = false;
            events.OnConnectionLost(VSM_E_OBJECT_DELETED);
        } else {
            events.OnLoadSessionFailed(VSM_E_OBJECT_DELETED, "No such session", 5);
        }
        ASSERT_EQ(ui.questions.size(), 1u);
        EXPECT_NE(ui.questions[0].find(kDeliveryForgottenText), std::string::npos);
        EXPECT_NE(ui.questions[0].find("Send \"Take\" again as a new delivery?"),
                  std::string::npos);
        for (const std::string& said : ui.questions)
            EXPECT_EQ(said.find("No such session"), std::string::npos);
        EXPECT_TRUE(ui.messages.empty());
        std::string bytes;
        if (c.answer == Answer::Keep) {
            EXPECT_TRUE(ReadStateFile(bytes));
            ASSERT_EQ(ui.outcomes.size(), 1u);
            EXPECT_EQ(ui.outcomes[0].first, VSM_E_OBJECT_DELETED);
            EXPECT_NE(ui.outcomes[0].second.find("It is kept"), std::string::npos);
            // It ends in its status window, whose Close can be clicked.
            ASSERT_TRUE(ui.status);
            const std::vector<std::string>& shown = ui.status->calls;
            EXPECT_NE(std::find(shown.begin(), shown.end(), "cancel Close"), shown.end());
            EXPECT_NE(std::find(shown.begin(), shown.end(), "cancel on"), shown.end());
            EXPECT_NE(std::find(shown.begin(), shown.end(), "status " + ui.outcomes[0].second),
                      shown.end());
            gluey->Logoff(false);
            // The program ends: what its services held goes.
            gluey = std::make_unique<CDeliveryGlueyWin>(
                ui, [this](const std::string&) { return freeBytes; });
            EXPECT_TRUE(ReadStateFile(bytes)) << "the next start asks again";
            EXPECT_TRUE(fs::exists(state.scriptPath)) << "and can send it again";
            EXPECT_TRUE(fs::exists(state.spoolPath));
            fs::remove(state.scriptPath);
            fs::remove(state.spoolPath);
            continue;
        }
        if (c.answer == Answer::Abandon) {
            EXPECT_FALSE(ReadStateFile(bytes)) << "no start asks about it again";
            EXPECT_FALSE(fs::exists(state.scriptPath));
            EXPECT_FALSE(fs::exists(state.spoolPath));
            ASSERT_EQ(ui.outcomes.size(), 1u);
            EXPECT_EQ(ui.outcomes[0].first, VSM_E_OBJECT_DELETED);
            EXPECT_NE(ui.outcomes[0].second.find("It was abandoned."), std::string::npos);
            EXPECT_EQ(ui.loginPages, std::vector<int32_t>{0});
            EXPECT_EQ(CStatus::GetStatus()->GetMode(), APP_MODE_NONE);
            EXPECT_FALSE(ui.wizard);
            continue;
        }
        EXPECT_TRUE(ui.outcomes.empty()) << "nothing has ended: it starts again";
        if (c.linkGone) {
            // Logged on again with the saved logon, as the sender.
            EXPECT_EQ(ui.savedPasswordLogons, 2);
            EXPECT_FALSE(ui.wizard);
            gluey->Logon("Ann", "PassWord");
            facade.loggedOn = true;
            gluey->OnLoggedOn();
        }
        ASSERT_TRUE(ui.wizard);
        EXPECT_EQ(ui.wizard->runs, std::vector<std::string>{source.path()});
        // To the same recipients, with the same message.
        EXPECT_EQ(ui.wizard->fills,
                  (std::vector<std::pair<std::string, std::string>>{{"bob@b.example", "hi"}}));
        EXPECT_EQ(gluey->GetTicket(), std::string(32, '?')) << "priced and keyed afresh";
        EXPECT_EQ(gluey->GetDeliveryId(), 0u);
        // Until the new send records itself, the kept one is all that holds
        // them: a wizard cancelled leaves it for the next start to ask.
        EXPECT_TRUE(ReadStateFile(bytes));
        EXPECT_TRUE(fs::exists(state.scriptPath));
        EXPECT_TRUE(fs::exists(state.spoolPath));
        if (c.linkGone) {
            gluey->Logoff(true); // the wizard's Cancel
            facade.loggedOn = false;
            std::string after;
            EXPECT_TRUE(ReadStateFile(after));
            EXPECT_EQ(after, bytes);
            EXPECT_TRUE(fs::exists(state.scriptPath));
            EXPECT_TRUE(fs::exists(state.spoolPath));
            ASSERT_TRUE(DeleteStateFile());
            fs::remove(state.scriptPath);
            fs::remove(state.spoolPath);
            continue;
        }
        // The new send's record replaces it, and its packed files go.
        gluey->SaveSendState();
        std::string replaced;
        DeliverySendState now;
        ASSERT_TRUE(ReadStateFile(replaced));
        ASSERT_TRUE(DecodeSendState(replaced, now));
        EXPECT_EQ(now.ticket, std::string(32, '?'));
        EXPECT_FALSE(fs::exists(state.scriptPath));
        EXPECT_FALSE(fs::exists(state.spoolPath));
        gluey->Logoff(false);
        facade.loggedOn = false;
        DeleteStateFile();
    }
}
