/*
 * Passes each call of the delivery interface on to whichever front end m_target points to at that
 * moment. With no target, messages and commands are dropped and questions get a fixed answer:
 * false, no value, a null window or Keep. Callers therefore need not know whether a front end
 * stands. The relay only borrows its target, which must stay alive until the calls running through
 * it have returned.
 */
#include "shell/DeliveryUiRelay.h"

namespace vsm::shell {

// The one relay is made on the first call; the language lets only one thread make it, even when
// several arrive at once.
DeliveryUiRelay& DeliveryUiRelay::Instance() {
    static DeliveryUiRelay relay;
    return relay;
}

void DeliveryUiRelay::ShowMessage(const std::string& text, const std::string& caption) {
    // The pointer is loaded once and then used from the local variable, so the null test and the
    // call see the same target even if it is exchanged in between. The other methods do the same.
    if (IDeliveryUi* target = m_target.load())
        target->ShowMessage(text, caption);
}

bool DeliveryUiRelay::AskOkCancel(const std::string& text) {
    IDeliveryUi* target = m_target.load();
    // Without a target the answer is false, the same as a refusal, so nothing goes ahead that
    // nobody agreed to.
    return target && target->AskOkCancel(text);
}

bool DeliveryUiRelay::AskYesNo(const std::string& text, const std::string& caption) {
    IDeliveryUi* target = m_target.load();
    return target && target->AskYesNo(text, caption);
}

std::optional<std::string> DeliveryUiRelay::ChooseFolder(const std::string& title) {
    IDeliveryUi* target = m_target.load();
    // No value means that no folder was chosen; callers must test for it before they use the path.
    return target ? target->ChooseFolder(title) : std::nullopt;
}

bool DeliveryUiRelay::AskForAnotherFolder(const std::string& text, const std::string& folder) {
    IDeliveryUi* target = m_target.load();
    return target && target->AskForAnotherFolder(text, folder);
}

std::optional<std::string> DeliveryUiRelay::ChooseSummaryFile(const std::string& suggestedName) {
    IDeliveryUi* target = m_target.load();
    return target ? target->ChooseSummaryFile(suggestedName) : std::nullopt;
}

IDeliveryUi::KeyWarningAnswer DeliveryUiRelay::ShowKeyWarning(const KeyWarning& warning) {
    IDeliveryUi* target = m_target.load();
    // A default-made answer stands in when nobody can be shown the warning.
    return target ? target->ShowKeyWarning(warning) : KeyWarningAnswer{};
}

void DeliveryUiRelay::ShowConnecting() {
    if (IDeliveryUi* target = m_target.load())
        target->ShowConnecting();
}

void DeliveryUiRelay::SetLoginProgressText(const std::string& text) {
    if (IDeliveryUi* target = m_target.load())
        target->SetLoginProgressText(text);
}

void DeliveryUiRelay::ShowLogonFailed(const std::string& text) {
    if (IDeliveryUi* target = m_target.load())
        target->ShowLogonFailed(text);
}

void DeliveryUiRelay::CloseLoginProgress() {
    if (IDeliveryUi* target = m_target.load())
        target->CloseLoginProgress();
}

void DeliveryUiRelay::ShowLoginDialog(int32_t page) {
    if (IDeliveryUi* target = m_target.load())
        target->ShowLoginDialog(page);
}

bool DeliveryUiRelay::LogonWithSavedPassword() {
    IDeliveryUi* target = m_target.load();
    // False also covers the case that there was no target to try the logon.
    return target && target->LogonWithSavedPassword();
}

void DeliveryUiRelay::ShowReconnect(int32_t delaySeconds) {
    if (IDeliveryUi* target = m_target.load())
        target->ShowReconnect(delaySeconds);
}

void DeliveryUiRelay::OpenUrl(const std::string& url) {
    if (IDeliveryUi* target = m_target.load())
        target->OpenUrl(url);
}

void DeliveryUiRelay::OpenFolder(const std::string& folder) {
    if (IDeliveryUi* target = m_target.load())
        target->OpenFolder(folder);
}

IDelivStatusWindow* DeliveryUiRelay::GetStatusWindow() {
    IDeliveryUi* target = m_target.load();
    // Null means either that there is no target or that the target gave none, so callers must
    // check the pointer.
    return target ? target->GetStatusWindow() : nullptr;
}

IDelivStatusWindow* DeliveryUiRelay::CreateStatusWindow() {
    IDeliveryUi* target = m_target.load();
    // Null without a target, so a caller cannot count on a window even right after asking for one.
    return target ? target->CreateStatusWindow() : nullptr;
}

void DeliveryUiRelay::CloseStatusWindow() {
    if (IDeliveryUi* target = m_target.load())
        target->CloseStatusWindow();
}

ISendWizard* DeliveryUiRelay::GetSendWizard() {
    IDeliveryUi* target = m_target.load();
    return target ? target->GetSendWizard() : nullptr;
}

ISendWizard* DeliveryUiRelay::CreateSendWizard() {
    IDeliveryUi* target = m_target.load();
    // As with the status window, the result can be null and must be checked before use.
    return target ? target->CreateSendWizard() : nullptr;
}

void DeliveryUiRelay::Quit() {
    if (IDeliveryUi* target = m_target.load())
        target->Quit();
}

void DeliveryUiRelay::OnDeliveryOutcome(int32_t code, const std::string& text) {
    if (IDeliveryUi* target = m_target.load())
        target->OnDeliveryOutcome(code, text);
}

void DeliveryUiRelay::ShowTicketUnusable(const std::string& text) {
    if (IDeliveryUi* target = m_target.load())
        target->ShowTicketUnusable(text);
}

void DeliveryUiRelay::StartWithoutStateFile() {
    if (IDeliveryUi* target = m_target.load())
        target->StartWithoutStateFile();
}

void DeliveryUiRelay::ShowDeliveryBusy(const std::string& text) {
    if (IDeliveryUi* target = m_target.load())
        target->ShowDeliveryBusy(text);
}

ResumeChoice DeliveryUiRelay::AskToResume(const std::string& text, const std::string& caption) {
    IDeliveryUi* target = m_target.load();
    // Keep is the answer when nobody can be asked, so an unanswered question is never taken for
    // one of the other choices.
    return target ? target->AskToResume(text, caption) : ResumeChoice::Keep;
}

IDeliveryUi::ForgottenSend DeliveryUiRelay::AskAboutForgottenSend(const std::string& question) {
    IDeliveryUi* target = m_target.load();
    // Here too an absent target answers Keep.
    return target ? target->AskAboutForgottenSend(question) : ForgottenSend::Keep;
}

} // namespace vsm::shell
