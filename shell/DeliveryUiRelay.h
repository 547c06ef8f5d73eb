#pragma once

#include "delivery/controller/IDeliveryUi.h"

#include <atomic>

// The delivery controller is made before the shell that answers its
// questions: it talks to this relay, which hands every call to the shell of
// the moment. Without one, windows are absent and every question is answered
// as a user closing it would (no, cancel, nothing chosen). User-interface
// thread only.
namespace vsm::shell {

class DeliveryUiRelay final : public IDeliveryUi {
public:
    static DeliveryUiRelay& Instance();
    void SetTarget(IDeliveryUi* target) { m_target.store(target); }

    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskOkCancel(const std::string& text) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    ResumeChoice AskToResume(const std::string& text, const std::string& caption) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    bool AskForAnotherFolder(const std::string& text, const std::string& folder) override;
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
    void OnDeliveryOutcome(int32_t code, const std::string& text) override;
    void ShowTicketUnusable(const std::string& text) override;
    void StartWithoutStateFile() override;
    void ShowDeliveryBusy(const std::string& text) override;
    ForgottenSend AskAboutForgottenSend(const std::string& question) override;

private:
    std::atomic<IDeliveryUi*> m_target{nullptr};
};

} // namespace vsm::shell
