/*
 * Gives a group of CVsmServices operations bodies that only report their own name, through
 * NotAvailable or, for the two post spool steps, InternalNotAvailable. The int32_t methods have no
 * return statement, so NotAvailable must never come back to them.
 */
#include "services/VsmServices.h"

#include "persistence/PostSpool.h"
#include "services/ServicesCall.h"

// Operations that other parts of the library provide. Until then a host
// operation refuses with 0x84140101, and an internal one logs and does nothing.

void CVsmServices::SetNotificationWindow(uint32_t, uint32_t) {
    NotAvailable("CVsmServices::SetNotificationWindow");
}

int32_t CVsmServices::GetNumberOfDataNotifications() {
    NotAvailable("CVsmServices::GetNumberOfDataNotifications");
}

int32_t CVsmServices::ProcessNextDataNotification() {
    NotAvailable("CVsmServices::ProcessNextDataNotification");
}

void CVsmServices::ReloadProject() {
    NotAvailable("CVsmServices::ReloadProject");
}

void CVsmServices::Pause(bool) {
    NotAvailable("CVsmServices::Pause");
}

void CVsmServices::Post() {
    NotAvailable("CVsmServices::Post");
}

void CVsmServices::CancelPost() {
    NotAvailable("CVsmServices::CancelPost");
}

void CVsmServices::EnablePostReceive() {
    NotAvailable("CVsmServices::EnablePostReceive");
}

void CVsmServices::DisablePostReceive() {
    NotAvailable("CVsmServices::DisablePostReceive");
}

// The spool is left untouched, so it stays with the caller.
void CVsmServices::CreatePostSpool(CPostSpool*) {
    InternalNotAvailable("CVsmServices::CreatePostSpool");
}

// Takes over the spool and deletes it, so the caller must not use the pointer afterwards. Null
// does no harm, as delete ignores it.
void CVsmServices::CleanUpAfterPost(CPostSpool* spool) {
    InternalNotAvailable("CVsmServices::CleanUpAfterPost");
    delete spool;
}

void CVsmServices::ReloadProject(CVsmFileLocator, CVesmarId) {
    NotAvailable("CVsmServices::ReloadProject");
}
