/*
 * Stands in for the server connection and the user interface while delivery code runs under test.
 * That code calls the fakes through their interfaces; they note calls in public containers and
 * counters, and answer from public fields that a test sets first. The facade stores the event sink
 * but never calls it, so a test has to raise the server's replies itself. ScriptedUi owns the
 * status window and wizard it creates, so their records vanish when either is closed or replaced.
 * Nothing here locks, so calls from different threads must not overlap.
 */
#pragma once

#include "channel/VsmMsg.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "delivery/controller/IDeliveryUi.h"
#include "delivery/controller/ISendWizard.h"
#include "delivery/state/DeliveryKeys.h"
#include "transport/IServerCommunication.h"

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vsm::test::delivery {

// A facade that records the delivery's requests.
class RecordingFacade final : public IServerCommunication {
public:
    struct Logon {
        std::string user, password, versions;
    };
    std::vector<Logon> logons;
    std::vector<std::string> deliveryLogons;
    std::vector<std::pair<int64_t, int32_t>> prices;
    std::vector<int32_t> createdWithCost;
    std::vector<int32_t> createdWithRecipients;
    std::vector<std::vector<std::string>> finishes;
    std::vector<int32_t> loadedSessions;
    std::vector<bool> pauses;
    int32_t logoffs = 0;
    int32_t postLogoffs = 0;
    int32_t completes = 0;
    int32_t reloads = 0;
    int32_t posts = 0;
    std::vector<int32_t> logonFailures;
    // Borrowed, not owned: it holds the last pointer given to SetEventsSink and stays null until
    // then.
    IVqsControlServicesEvents* sink = nullptr;
    // Handed back by each Logon call. A test sets a non-zero code such as 0x1234 beforehand to
    // play a logon that fails at once.
    int32_t logonResult = 0;
    // Logon, DeliveryLogon and Logoff leave this flag alone. A test must switch it by hand at the
    // point where the server would have accepted or dropped the user.
    bool loggedOn = false;
    // Pause does not update this either, so a test that checks for repeated pauses sets it between
    // the calls.
    bool paused = false;

    int32_t Logon(const char* user, const char* password, const char* versions) override {
        // The three texts are copied into strings, so the record outlives the caller's buffers;
        // none of the pointers may be null.
        logons.push_back({user, password, versions});
        return logonResult;
    }
    void DeliveryLogon(const std::string& user) override { deliveryLogons.push_back(user); }
    bool IsLoggedOn() override { return loggedOn; }
    bool IsPaused() override { return paused; }
    int32_t SetEventsSink(IVqsControlServicesEvents* events) override {
        sink = events;
        return 0;
    }
    void FireOnLogonFailed(int32_t error) override { logonFailures.push_back(error); }
    int32_t PriceDelivery(int64_t size, int32_t recipients) override {
        prices.emplace_back(size, recipients);
        // Pricing, creating and finishing return the fixed numbers 1, 2 and 3, so a result can be
        // traced to its request. The price itself does not come from here: a test delivers it
        // afterwards.
        return 1;
    }
    int32_t CreateDelivery(int64_t, int32_t cost, int32_t recipients, const std::string&) override {
        createdWithCost.push_back(cost);
        createdWithRecipients.push_back(recipients);
        return 2;
    }
    int32_t FinishDelivery(bool, bool, const DeliveryRecipientMap& recipients, int64_t) override {
        std::vector<std::string> parts;
        // Only the mapped values are kept, in the map's own order; the addresses that serve as its
        // keys are dropped.
        for (const auto& entry : recipients)
            parts.push_back(entry.second);
        finishes.push_back(parts);
        return 3;
    }
    // Returns the count after this call, so the first call gives 1 and the second 2. Logoff does
    // the same.
    int32_t CompleteDelivery() override { return ++completes; }
    int32_t LoadSession(CVsmMsg* block) override {
        int32_t number = 0;
        // The session number is the four bytes at offset 16 of the block, in the machine's byte
        // order. It has to be copied out before the block is freed below, because this method
        // takes ownership of the block.
        std::memcpy(&number, reinterpret_cast<uint8_t*>(block) + 16, 4);
        loadedSessions.push_back(number);
        CVsmMsg::Free(block);
        return 0;
    }
    int32_t Pause(CVsmMsg* block) override {
        // The byte at offset 16 carries the request: non-zero records true for a pause, zero
        // records false for a resume. It is read before the block is released.
        pauses.push_back(reinterpret_cast<uint8_t*>(block)[16] != 0);
        CVsmMsg::Free(block);
        return 0;
    }
    int32_t ReloadProject(CVsmMsg* block) override {
        ++reloads;
        CVsmMsg::Free(block);
        return 0;
    }
    int32_t EnablePostReceive(CVsmMsg* block) override {
        // Notes only whether a block came with the call, so a null one is recorded as false.
        enabledWithBlock.push_back(block != nullptr);
        CVsmMsg::Free(block);
        return 0;
    }
    std::vector<bool> enabledWithBlock;
    int32_t PostDelivery(CVsmMsg* block) override {
        ++posts;
        CVsmMsg::Free(block);
        return 0;
    }
    int32_t Logoff() override { return ++logoffs; }
    void PostLogoff() override { ++postLogoffs; }
    bool IsLoggingOff() override { return false; }
    int32_t Reconnect() override { return 0; }
};

// All recorded calls share one list of texts, so a test can check the order across different
// methods as well as the last state shown. Progress enabling, details text and close requests
// leave no entry.
class RecordingStatusWindow final : public IDelivStatusWindow {
public:
    std::vector<std::string> calls;
    void SetStatusText(const std::string& text) override { calls.push_back("status " + text); }
    void SetBusy(bool busy) override { calls.push_back(busy ? "busy" : "idle"); }
    void EnablePause(bool on) override { calls.push_back(on ? "pause on" : "pause off"); }
    void ShowPause(bool on) override { calls.push_back(on ? "pause shown" : "pause hidden"); }
    // Shares its prefix with EnablePause: a button text of "on" would read the same as the button
    // being enabled.
    void SetPauseText(const std::string& text) override { calls.push_back("pause " + text); }
    void EnableCancel(bool on) override { calls.push_back(on ? "cancel on" : "cancel off"); }
    void SetCancelText(const std::string& text) override { calls.push_back("cancel " + text); }
    void SetProgress(int32_t percent) override {
        // The number is written as given, without clamping, so special values such as -2 appear as
        // "progress -2".
        calls.push_back("progress " + std::to_string(percent));
    }
    bool IsProgressBusy() override { return false; }
    void EnableProgress(bool) override {}
    void ShowProgress(bool on) override { calls.push_back(on ? "bar shown" : "bar hidden"); }
    void SetDetailsText(const std::string&) override {}
    bool RequestClose(bool) override { return closeAnswer; }
    void ShowReconnecting() override { calls.push_back("reconnecting shown"); }
    void HideReconnecting() override { calls.push_back("reconnecting hidden"); }
    bool closeAnswer = true;
};

class RecordingWizard final : public ISendWizard {
public:
    std::vector<std::string> runs;
    std::vector<int64_t> totals;
    std::vector<std::string> processing;
    // Where each processing text was set.
    std::vector<std::thread::id> processingThreads;
    int32_t refreshes = 0;
    void Run(const std::string& path) override { runs.push_back(path); }
    void FillRecipientsAndMessage(const std::string& recipients,
                                  const std::string& message) override {
        fills.emplace_back(recipients, message);
    }
    std::vector<std::pair<std::string, std::string>> fills;
    void SetProcessingText(const std::string& name) override {
        processing.push_back(name);
        // Pushed together with the name, so the same index in both lists belongs to one call.
        processingThreads.push_back(std::this_thread::get_id());
    }
    void RefreshSummary(const DeliveryRecipientMap&, int32_t) override { ++refreshes; }
    void ShowReconnecting() override {}
    void HideReconnecting() override {}
    void PostToPage1(int64_t total) override { totals.push_back(total); }
    // Only counts. The wizard object stays alive until its owner's pointer is reset or replaced.
    void Close(bool) override { ++closes; }
    void ShowPriceRefused(const std::string& text) override { refusals.push_back(text); }
    std::vector<std::string> refusals;
    int32_t closes = 0;
};

// A user interface whose answers a test sets beforehand.
class ScriptedUi final : public IDeliveryUi {
public:
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<std::string> logonFailures;
    std::vector<std::string> progressTexts;
    std::vector<std::string> openedUrls;
    std::vector<int32_t> loginPages;
    // Used up from the front, one per question. With {true, false} queued, the first question is
    // accepted, the second declined, and a third is declined too because the queue is empty.
    std::deque<bool> okCancelAnswers;
    // An empty entry plays a user who cancels the folder choice; a queue that has run out gives
    // the same result.
    std::deque<std::optional<std::string>> folders;
    // Not used up: the same path answers each request, and while unset the choice counts as
    // cancelled.
    std::optional<std::string> summaryPath;
    KeyWarningAnswer keyWarningAnswer;
    int32_t folderQuestions = 0;
    int32_t keyWarnings = 0;
    std::unique_ptr<RecordingStatusWindow> status;
    std::unique_ptr<RecordingWizard> wizard;

    void ShowMessage(const std::string& text, const std::string&) override {
        messages.push_back(text);
    }
    bool AskOkCancel(const std::string& text) override {
        // Recorded before the queue is checked, so a question with no scripted answer still shows
        // up.
        questions.push_back(text);
        if (okCancelAnswers.empty())
            return false;
        const bool answer = okCancelAnswers.front();
        okCancelAnswers.pop_front();
        return answer;
    }
    bool AskYesNo(const std::string& text, const std::string&) override {
        questions.push_back(text);
        return true;
    }
    // Unset: as a user interface that asks Yes or No only.
    std::optional<ResumeChoice> resumeAnswer;
    ResumeChoice AskToResume(const std::string& text, const std::string& caption) override {
        if (!resumeAnswer)
            return IDeliveryUi::AskToResume(text, caption);
        questions.push_back(text);
        return *resumeAnswer;
    }
    std::optional<std::string> ChooseFolder(const std::string&) override {
        // Counts requests, including those that find no folder queued.
        ++folderQuestions;
        if (folders.empty())
            return std::nullopt;
        auto folder = folders.front();
        folders.pop_front();
        return folder;
    }
    std::optional<std::string> ChooseSummaryFile(const std::string& name) override {
        suggestedSummaryName = name;
        return summaryPath;
    }
    KeyWarningAnswer ShowKeyWarning(const KeyWarning&) override {
        ++keyWarnings;
        return keyWarningAnswer;
    }
    void ShowConnecting() override { loginProgressUp = true; }
    void SetLoginProgressText(const std::string& text) override {
        progressTexts.push_back(text);
        loginProgressUp = true;
    }
    void ShowLogonFailed(const std::string& text) override { logonFailures.push_back(text); }
    void CloseLoginProgress() override { loginProgressUp = false; }
    // Whether the logon's progress box is up.
    bool loginProgressUp = false;
    void ShowLoginDialog(int32_t page) override { loginPages.push_back(page); }
    bool LogonWithSavedPassword() override {
        // Only counts the attempt and reports whether a logon was saved. No logon reaches the
        // facade from here, so a test makes that call itself.
        ++savedPasswordLogons;
        return passwordSaved;
    }
    // Whether the user's logon was saved, for a resume to log on with.
    bool passwordSaved = true;
    int32_t savedPasswordLogons = 0;
    void ShowReconnect(int32_t) override {}
    void OpenUrl(const std::string& url) override { openedUrls.push_back(url); }
    void OpenFolder(const std::string&) override {}
    IDelivStatusWindow* GetStatusWindow() override { return status.get(); }
    IDelivStatusWindow* CreateStatusWindow() override {
        // Replaces any earlier window and destroys it with its recorded calls, so pointers from a
        // previous call must not be used any more.
        status = std::make_unique<RecordingStatusWindow>();
        return status.get();
    }
    // The recorded calls go with the window, and GetStatusWindow returns null from here on.
    void CloseStatusWindow() override { status.reset(); }
    ISendWizard* GetSendWizard() override { return wizard.get(); }
    ISendWizard* CreateSendWizard() override {
        // As with the status window, a second wizard destroys the first along with its runs,
        // totals and fills.
        wizard = std::make_unique<RecordingWizard>();
        return wizard.get();
    }
    void Quit() override { ++quits; }
    void OnDeliveryOutcome(int32_t code, const std::string& text) override {
        outcomes.push_back({code, text});
    }
    void ShowDeliveryBusy(const std::string& text) override { busy.push_back(text); }
    // Unset: nobody answers, as headless.
    std::optional<ForgottenSend> forgottenSendAnswer;
    ForgottenSend AskAboutForgottenSend(const std::string& question) override {
        questions.push_back(question);
        // The answer is not used up, so it holds for each later question until a test changes it.
        return forgottenSendAnswer.value_or(ForgottenSend::Keep);
    }
    int32_t quits = 0;
    std::vector<std::pair<int32_t, std::string>> outcomes;
    std::vector<std::string> busy;
    std::string suggestedSummaryName;
};

} // namespace vsm::test::delivery
