#pragma once

#include "delivery/controller/IDeliveryUi.h"
#include "delivery/windows/DelivStatusHost.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDeliveryGluey;
class QWidget;

// The delivery's questions and windows in the windowed shell: boxes and
// choices through the user-interface service, the key warning, the Connect
// dialog's logon progress window, the status window over the delivery
// controller, and the Connect dialog again once a delivery ends.
// User-interface thread only.
namespace vsm::shell {

class WindowedDeliveryUi final : public IDeliveryUi, public IDelivStatusHost {
public:
    struct Hooks {
        // The controller; the process's one by default.
        std::function<CDeliveryGluey*()> gluey;
        // Ends the program's loop.
        std::function<void()> quit;
        // The send wizard's windows: the present one, and a new one in place
        // of any earlier one. Without them no wizard runs.
        std::function<ISendWizard*()> sendWizard;
        std::function<ISendWizard*()> createSendWizard;
        // Writes an "error:" line on standard error.
        std::function<void(const std::string&)> tellError;
        // Writes a "delivery:" line on standard error.
        std::function<void(const std::string&)> tellDelivery;
    };

    explicit WindowedDeliveryUi(Hooks hooks);
    ~WindowedDeliveryUi() override;

    // IDeliveryUi.
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskOkCancel(const std::string& text) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    ResumeChoice AskToResume(const std::string& text, const std::string& caption) override;
    ForgottenSend AskAboutForgottenSend(const std::string& question) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    std::optional<std::string> ChooseSummaryFile(const std::string& suggestedName) override;
    KeyWarningAnswer ShowKeyWarning(const KeyWarning& warning) override;
    void ShowConnecting() override;
    void SetLoginProgressText(const std::string& text) override;
    void ShowLogonFailed(const std::string& text) override;
    void CloseLoginProgress() override;
    void ShowLoginDialog(int32_t page) override;
    bool LogonWithSavedPassword() override;
    void ShowReconnect(int32_t delaySeconds) override;
    void OpenUrl(const std::string& url) override;
    void OpenFolder(const std::string& folder) override;
    IDelivStatusWindow* GetStatusWindow() override;
    IDelivStatusWindow* CreateStatusWindow() override;
    void CloseStatusWindow() override;
    ISendWizard* GetSendWizard() override;
    ISendWizard* CreateSendWizard() override;
    void Quit() override;
    // A delivery that failed makes the program's status say so.
    void OnDeliveryOutcome(int32_t code, const std::string& text) override;

    // SIGTERM or SIGINT (named) is about to close the program: a delivery
    // under way is kept for the next start when the server took it, and the
    // program's status says it was not done, as without windows.
    void OnTerminationSignal(const std::string& name);

    // A signal presses the status window's button as the user would: Cancel
    // asks the same question first. False when no delivery runs to take it.
    enum class Button { Pause, Cancel };
    bool PressStatusButton(Button button);

    // IDelivStatusHost: the status window's buttons reach the controller.
    AppMode Mode() override;
    std::string DeliveryName() override;
    bool IsLoggedOn() override;
    bool IsPaused() override;
    void SetPaused(bool paused) override;
    void Logoff() override;
    bool ConfirmCancel() override;
    void OfferSummary(const std::string& deliveryName) override;
    void SaveSummary(const std::string& deliveryName) override;
    void OpenFolder() override;
    void SavePlacement(const QWidget& window) override;
    void RestorePlacement(QWidget& window) override;
    // A question of ours or a modal section is up: what would open over it
    // waits for the answer.
    bool IsModal() override;
    bool ConfirmAbort(AppMode wanted) override;
    void LinkHost(platform::WindowHandle host) override;
    void OpenDeliveryFile(const std::string& path) override;

    // A ticket, state file or key text a second start handed over. A
    // delivery still logging on, or choosing its folder, gives way only when
    // the user agrees, kept for resume, as a running one does at the status
    // window. One handed over while a question is up waits for its answer.
    void OpenHandedOverFile(const std::string& path) override;

    // The key of a receive that did not begin (its logon failed or was
    // cancelled, or no folder was chosen): the Receive Delivery page shows it
    // again until the user drops it. Empty when none waits.
    std::string TakePendingKey();

private:
    // Counts the questions up; the last one answered brings what waited for
    // it: the Connect dialog asked for meanwhile, then the handed-over files.
    class Asking;
    void OnQuestionsAnswered();
    void WaitForAnswer(const std::string& path);
    void HoldProgramForAnswer();
    void OpenWaitingFiles();
    CDeliveryGluey* Gluey() const;
    void NoteReceiveKey();
    void TellError(const std::string& text);
    // The window a box about the delivery belongs to, brought to view: the
    // status window, else the send wizard, else the Connect dialog.
    QWidget* ShownOwner();

    Hooks m_hooks;
    std::string m_pendingKey;
    // While a question is up, the Connect dialog asked for meanwhile waits
    // for its answer: shown then, it would cover the question and, being
    // modal, keep it from being answered.
    int m_questionsUp = 0;
    std::optional<int32_t> m_loginPageAfterQuestion;
    // Files a second start handed over while a question was up, in order.
    std::vector<std::string> m_waitingFiles;
    // The program's automatic end when its last window closes is held while
    // a question that something waits for is up.
    bool m_holdingProgram = false;
    // What runs once the present event is done; goes with this object.
    QObject m_later;
    // A signal stopped the delivery and said so: the cancel its close brings
    // is no failure to tell.
    bool m_stoppedBySignal = false;
    // The user's cancel was said: the transfers' cancel adds nothing.
    bool m_cancelSaid = false;
};

} // namespace vsm::shell
