/*
 * Passes the calls of the wizard's pages on to the running controller or to the status record, and
 * keeps no state of its own. The controller is looked up afresh for each call, so it may come or
 * go between two of them; while there is none, commands are dropped and queries give 0 or an empty
 * value. The user name, sender name and source path go through the status record and don't depend
 * on the controller.
 */
#include "delivery/windows/SendWizardController.h"

#include "delivery/controller/DeliveryGluey.h"
#include "persistence/Status.h"

namespace {

CDeliveryGluey* Gluey() {
    return CDeliveryGluey::GetInstance();
}

} // namespace

void GlueySendWizardController::SetSourcePath(const std::string& path) {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->SetSourcePath(path);
}

int32_t GlueySendWizardController::LimitRecipients(const std::string& text) {
    CDeliveryGluey* gluey = Gluey();
    // 0 stands for a missing controller as well as for a malformed address, so the caller can't
    // tell the two apart.
    return gluey ? gluey->LimitRecipients(text.c_str(), static_cast<int32_t>(text.size())) : 0;
}

int32_t GlueySendWizardController::RecipientLimit() {
    CDeliveryGluey* gluey = Gluey();
    return gluey ? gluey->GetRecipientLimit() : 0;
}

std::string GlueySendWizardController::UserName() {
    return CStatus::GetStatus()->GetUserName();
}

void GlueySendWizardController::SetSenderName(const std::string& sender) {
    CStatus::GetStatus()->SetSenderName(sender);
}

std::string GlueySendWizardController::SourcePath() {
    return CStatus::GetStatus()->GetDeliveryLocation();
}

void GlueySendWizardController::RequestPrice(const std::string& recipients,
                                             const std::string& message) {
    // Both texts go first, then both lengths in the same order. The pointers belong to the
    // caller's strings and last no longer than those do.
    if (CDeliveryGluey* gluey = Gluey())
        gluey->RequestPrice(recipients.c_str(), message.c_str(),
                            static_cast<int32_t>(recipients.size()),
                            static_cast<int32_t>(message.size()));
}

std::vector<std::string> GlueySendWizardController::LeftOutLinks() {
    CDeliveryGluey* gluey = Gluey();
    return gluey ? gluey->GetLeftOutLinks() : std::vector<std::string>();
}

std::string GlueySendWizardController::MakeSendSummary() {
    CDeliveryGluey* gluey = Gluey();
    return gluey ? gluey->MakeSendSummary() : std::string();
}

void GlueySendWizardController::SetKeyInEmail(bool keyInEmail) {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->SetKeyInEmail(keyInEmail);
}

void GlueySendWizardController::SetSummaryUnsaved(bool unsaved) {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->SetSummaryUnsaved(unsaved);
}

void GlueySendWizardController::StartDelivery() {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->StartDelivery();
}

void GlueySendWizardController::Logoff(bool showLogonDialog) {
    if (CDeliveryGluey* gluey = Gluey())
        gluey->Logoff(showLogonDialog);
}
