#include "delivery/transactions/DeliveryCompleteTxn.h"

#include "delivery/packing/DeliveryWork.h"
#include "delivery/transactions/DeliveryCompleteRequest.h"
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "progress/ProgressHandler.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"

#include <cstring>

CDeliveryCompleteTxn::CDeliveryCompleteTxn(const std::string& recipientPart)
    : m_recipientPart(recipientPart) {}

CDeliveryCompleteTxn::~CDeliveryCompleteTxn() {
    explicit_bzero(m_recipientPart.data(), m_recipientPart.size());
}

int CDeliveryCompleteTxn::GetTimeoutSeconds() {
    return static_cast<int>(GetNetworkPrefs()->m_postCompleteRspTimeout.load());
}

void CDeliveryCompleteTxn::DoStart() {
    CProgressHandler::GetInstance()->SetTaskStatus(DELIVERY_PROGRESS_ID, "Finishing");
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->SetStatusBar(-1);
}

std::unique_ptr<CRequest> CDeliveryCompleteTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CDeliveryCompleteRequest>(m_recipientPart));
}

void CDeliveryCompleteTxn::Finish(const char* text) {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->OnDeliveryFinished(0, text);
    if (IServerCommunication* communication = ServerCommunication())
        communication->PostLogoff();
}

bool CDeliveryCompleteTxn::EndUnanswered() {
    if (IsCancelCalled() || IsDisconnected())
        return false;
    SetState(COMPLETE);
    Finish(kReceiptNotSentText);
    return true;
}
