/*
 * Runs the facade's subscription as one transaction step that ends in COMPLETE whatever the
 * outcome, while Cancel cuts short a wait under way.
 */
#include "server/SessionUpdatesTxn.h"

#include "foundation/LogScope.h"
#include "server/ServerCommunication.h"
#include "transport/MessageManager.h"

void CSessionUpdatesTxn::SendRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CSessionUpdatesTxn::SendRequest");
    if (!IsCancelCalled()) {
        try {
            m_facade.SubscribeSessionUpdates();
        } catch (...) {
            // A lock time-out: the next request asks again, as after a refusal.
            VSM_LOG(LOG_LEVEL_WARNING, "Session updates not subscribed");
        }
    }
    // Reached after a cancel or an exception too, so a failed subscription does not leave this
    // transaction unfinished.
    SetState(COMPLETE);
}

bool CSessionUpdatesTxn::ProcessResponse(CResponse*) {
    return true;
}

bool CSessionUpdatesTxn::Cancel() {
    // A repeated cancel does nothing; the flag, set before the wait is abandoned, makes a later
    // SendRequest skip subscribing.
    if (!IsCancelCalled()) {
        SetCancelCalled(true);
        if (CMessageManager* manager = GetMessageManager())
            manager->AbandonControlWait();
    }
    return true;
}
