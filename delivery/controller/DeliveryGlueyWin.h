#pragma once

#include "delivery/controller/DeliveryGluey.h"

#include <cstdint>
#include <functional>
#include <string>

class IDeliveryUi;

// The window side of the delivery controller: its texts, questions and
// choices over the user-interface service that the shell supplies (windows,
// or the headless answers). Boxes and choices open a modal section of the
// status record, which pauses a running delivery while the user decides.
class CDeliveryGlueyWin final : public CDeliveryGluey {
public:
    // The service lives as long as the controller. freeSpace gives the bytes
    // free where a folder lies (tests replace it).
    explicit CDeliveryGlueyWin(IDeliveryUi& ui,
                               std::function<uint64_t(const std::string&)> freeSpace = nullptr);
    ~CDeliveryGlueyWin() override;

    int32_t ShowMessage(const std::string& text, const std::string& caption) override;
    void ShowConnectionProgress(int32_t stage) override;
    void ShowLogonError(int32_t code) override;
    void ShowLogonRefused(const std::string& text) override;
    void OnConnectionLost(int32_t code) override;
    void OnDeliveryError(int32_t code, const std::string& text, int32_t value) override;
    void OnReconnectRequired(int32_t delaySeconds) override;
    void OpenUrl(const std::string& url) override;
    bool ShowMessageWithUrl(const std::string& text, const std::string& url,
                            bool okCancel) override;
    bool ChooseDownloadFolder(std::string& folder, int64_t size) override;
    void ShowConnecting() override;
    bool ConfirmCancel() override;
    ResumeChoice ConfirmResume() override;
    void ShowLoginDialog(int32_t page) override;
    void SaveSummary(const std::string* name) override;
    bool ShowKeyWarnings(bool keyNotSent) override;
    void SetLoginProgressText(const std::string& text) override;
    void CloseLoginProgress() override;
    void SetFolderToOpen(int32_t code) override;
    void OpenFolder() override;
    void GetStateFilePath(std::string& path) override;
    void ReportOutcome(int32_t code, const std::string& text) override;
    void ShowTicketUnusable(const std::string& text) override;
    void StartWithoutStateFile() override;
    void ShowDeliveryBusy(const std::string& text) override;
    IDeliveryUi::ForgottenSend AskAboutForgottenSend(const std::string& text) override;

    const std::string& GetFolderToOpen() const { return m_folderToOpen; }

protected:
    IDelivStatusWindow* StatusWindow() override;
    IDelivStatusWindow* CreateStatusWindow() override;
    void CloseStatusWindow() override;
    ISendWizard* SendWizard() override;
    ISendWizard* CreateSendWizard() override;
    void QuitApplication() override;
    bool LogonWithSavedPassword() override;

private:
    // What the user is told of a connection lost for the code.
    static std::string LostConnectionText(int32_t code);

    IDeliveryUi& m_ui;
    std::function<uint64_t(const std::string&)> m_freeSpace;
    std::string m_folderToOpen;
};

// Writes the summary text into a new file of mode 0600 at the path, replacing
// one that is there; false when it cannot be written.
bool WriteSummaryFile(const std::string& path, const std::string& summary);
