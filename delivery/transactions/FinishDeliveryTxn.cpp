/*
 * Asks the server to finish a delivery and tells the host how that ended. Once the request is out,
 * the host hears that it was asked. An answer leads to DoPassed or DoFailed, while silence leads
 * to GetTxnToRequeue, which allows one more try. These outcomes end in Report, but a cancel only
 * removes the progress task.
 */
#include "delivery/transactions/FinishDeliveryTxn.h"

#include "delivery/packing/DeliveryWork.h"
#include "delivery/state/DeliveryKeys.h"
#include "delivery/transactions/FinishDeliveryRequest.h"
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "progress/ProgressHandler.h"
#include "transactions/Response.h"
#include "transport/MessageManager.h"

CFinishDeliveryTxn::CFinishDeliveryTxn(bool success, bool keyInMail,
                                       const DeliveryRecipientMap& recipients, int64_t size,
                                       uint64_t deliveryId)
    : m_success(success), m_keyInMail(keyInMail), m_recipients(recipients), m_size(size),
      m_deliveryId(deliveryId) {}

std::unique_ptr<CRequest> CFinishDeliveryTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CFinishDeliveryRequest>(m_success, m_keyInMail, m_recipients,
                                                             m_size, DeliveryPartOf(m_deliveryId)));
}

void CFinishDeliveryTxn::SendRequest() {
    // The base must send first, as the state tested below is the one it leaves.
    CServerTxn::SendRequest();
    const CMessageManager* manager = GetMessageManager();
    if (GetState() == AWAITING_RESPONSE && !IsDisconnected() && manager && manager->IsConnected())
        if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
            host->OnFinishAsked();
}

CServerTxn* CFinishDeliveryTxn::GetTxnToRequeue() {
    // The first silence requeues this same object; m_resent makes a second one final.
    if (!m_resent) {
        m_resent = true;
        return this;
    }
    CLogScope scope(LOG_SOURCE_SCOM, "CFinishDeliveryTxn::GetTxnToRequeue");
    VSM_LOG(LOG_LEVEL_ERROR, "No answer to the delivery finish after a second try");
    SetState(COMPLETE);
    Report(VSM_E_UNKNOWN, kNoAnswerText);
    return nullptr;
}

void CFinishDeliveryTxn::DoFailed(CResponse* response) {
    // With no response the server has answered nothing, so OnFinishAnswered is not called.
    if (!response) {
        const int32_t code = FailureCode(response);
        Report(code, code == VSM_E_UNREADABLE_SERVER_MESSAGE ? kUnreadableText : kFailedText);
        return;
    }
    int32_t code = response->GetErrorCode();
    // Code 0 is what DoPassed reports, so a refusal carrying 0 must be changed or the host would
    // take it for success.
    if (code == 0)
        code = VSM_E_UNKNOWN;
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->OnFinishAnswered(code);
    Report(code, response->GetReason());
}

void CFinishDeliveryTxn::DoPassed() {
    // The host learns of the answer before Report tells it the delivery is finished; DoFailed
    // keeps the same order.
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->OnFinishAnswered(0);
    Report(0, kSentText);
}

void CFinishDeliveryTxn::DoCancel() {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
}

void CFinishDeliveryTxn::Report(int32_t code, const std::string& text) {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->OnDeliveryFinished(code, text);
}
