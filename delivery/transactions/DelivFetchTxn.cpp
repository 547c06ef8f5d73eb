#include "delivery/transactions/DelivFetchTxn.h"

#include "delivery/packing/DeliveryWork.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "progress/ProgressHandler.h"
#include "transactions/DownloadCompleteRequest.h"
#include "transactions/MediaTicketResponse.h"
#include "transactions/Response.h"
#include "transactions/ServerMsgType.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <limits>

namespace {

std::atomic<int64_t> s_waitNoticeMs{MediaWaitNotice::kDefaultInterval.count()};

} // namespace

void CDelivFetchTxn::SetWaitNoticeInterval(std::chrono::milliseconds interval) {
    s_waitNoticeMs = interval.count();
}

CDelivFetchTxn::CDelivFetchTxn(uint64_t deliveryId) : CFtpTxn(false), m_deliveryId(deliveryId) {
    m_encrypted = true;
    // Without the key's cipher whoever answers for the media server could
    // choose what is unpacked.
    m_plainFallback = false;
    SetRetries(static_cast<int32_t>(GetNetworkPrefs()->m_ftpRetries.load()));
}

bool CDelivFetchTxn::GetDeliveryKey(std::array<uint8_t, 8>& key) {
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(m_deliveryId >> (8 * i));
    return true;
}

CServerTxn* CDelivFetchTxn::GetTxnToRequeue() {
    // Taken away by a reconnect, which puts up the delivery's bar anew: the
    // next attempt shows on it all that is here, and weighs it again.
    return MakeReplacement();
}

CDelivFetchTxn* CDelivFetchTxn::NextAttempt() {
    CDelivFetchTxn* next = MakeReplacement();
    next->m_countedBefore = std::max(m_countedBefore, m_counted);
    HandOnBar(*next);
    return next;
}

void CDelivFetchTxn::Awaiting(const std::string& what) {
    if (m_waitNotice)
        m_waitNotice->Awaiting(what);
}

void CDelivFetchTxn::CountReceivedBytes(int64_t bytes) {
    if (m_waitNotice)
        m_waitNotice->Arrived();
    const int64_t onBar = std::max(m_countedBefore, m_counted);
    m_counted += bytes;
    if (m_counted > onBar)
        CProgressHandler::GetInstance()->AddAggregateWork(DELIVERY_PROGRESS_ID, m_counted - onBar,
                                                          WORK_KIND_NETWORK_UP);
}

std::unique_ptr<CRequest> CDelivFetchTxn::DoCreateNextRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivFetchTxn::DoCreateNextRequest");
    if (GetState() == STARTED) {
        VSM_LOG(LOG_LEVEL_INFO, "Requesting mediad ticket from server");
        return OnlyPart(MakeTicketRequest());
    }
    if (GetState() != PROCESSING)
        return nullptr;
    {
        // Held by the notice's thread, the handler outlives a caller's
        // DeleteInstance while the notice runs.
        MediaWaitNotice notice(
            std::chrono::milliseconds(s_waitNoticeMs.load()),
            [progress = CProgressHandler::Acquire()](const std::string& text) {
                progress->SetTaskStatus(DELIVERY_PROGRESS_ID, text);
            },
            "Receiving", [this] { return IsTransferHandlerPaused(); });
        m_waitNotice = &notice;
        // Forgotten before it goes, however the transfers end.
        struct Forget {
            MediaWaitNotice*& notice;
            ~Forget() { notice = nullptr; }
        } forget{m_waitNotice};
        notice.Awaiting(WhatIsFetched());
        if (Connect() == 0) {
            DownloadFiles();
            // A connection made anew within the attempt may be what failed.
            m_attemptFailure = m_transferFailure.empty() ? m_connectFailure : m_transferFailure;
            if (!IsDisconnected())
                Disconnect();
        } else {
            m_attemptFailure = m_connectFailure;
        }
    }
    if (EndIfDisconnected())
        return nullptr;
    if (HasFailed()) {
        // No answer follows: the handler must not wait for one.
        SetState(COMPLETE);
        DoFailed(nullptr);
        return nullptr;
    }
    SetState(AWAITING_RESPONSE);
    return OnlyPart(std::make_unique<CDownloadCompleteRequest>(nullptr, 0, 0));
}

bool CDelivFetchTxn::IsAwaitedAnswer(const CResponse& response) const {
    // Only an answer of the other step's kind is taken for a late one; any
    // other kind is this step's to judge.
    const int32_t type = response.GetMsgType();
    return (type != MSGTYPE_DOWNLOAD && type != MSGTYPE_DOWNLOAD_COMPLETE) ||
           IsAnswerOfThisStep(response, MSGTYPE_DOWNLOAD, MSGTYPE_DOWNLOAD_COMPLETE);
}

bool CDelivFetchTxn::ProcessResponse(CResponse* response) {
    const int32_t type = response->GetMsgType();
    // One read before the request now awaited went out answers nothing, and
    // the base ignores it.
    if (response->GetTxnNumber() == GetTxnNumber() && response->IsSuccess() && !IsCancelCalled() &&
        type != MSGTYPE_DOWNLOAD && type != MSGTYPE_DOWNLOAD_COMPLETE &&
        !IsReadBeforeItsAsk(*response)) {
        CLogScope scope(LOG_SOURCE_SCOM, "CDelivFetchTxn::ProcessResponse");
        VSM_LOG(LOG_LEVEL_ERROR, "An answer of type " << response->GetMsgType()
                                                      << " to a delivery fetch in state "
                                                      << GetStateName());
        Refuse(VSM_E_UNREADABLE_SERVER_MESSAGE);
    }
    return CFtpTxn::ProcessResponse(response);
}

void CDelivFetchTxn::OnResponse(CResponse* response) {
    auto* ticket = dynamic_cast<CMediaTicketResponse*>(response);
    if (!TakeTicket(response, ticket))
        return;
    SetState(PROCESSING);
    response->SetPart(1, 2);
}

bool CDelivFetchTxn::FitsAnnouncedSize(int64_t bytes, int64_t announcedSize) {
    const int64_t announced = std::max<int64_t>(announcedSize, 0);
    return announced > std::numeric_limits<int64_t>::max() - DELIVERY_MAX_SIZE_CHANGE ||
           bytes <= announced + DELIVERY_MAX_SIZE_CHANGE;
}

void CDelivFetchTxn::Refuse(int32_t code) {
    m_refusal = code;
    MarkFailed();
    m_retryable = false;
}

void CDelivFetchTxn::DoFailed(CResponse*) {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivFetchTxn::DoFailed");
    CMessageManager* manager = GetMessageManager();
    if (manager && !manager->IsServerResponding()) {
        LeaveOutcomeToReset();
        return;
    }
    if (IsRetryable() && m_retries > 0 && !IsCancelCalled() && !IsDisconnected()) {
        // Said while it happens: an attempt may wait a whole receive time-out.
        const int32_t allowed =
            std::max(m_retries, static_cast<int32_t>(GetNetworkPrefs()->m_ftpRetries.load()));
        const std::string reason = m_attemptFailure.empty() ? "no reason given" : m_attemptFailure;
        const std::string status = "Retrying (" + std::to_string(allowed - m_retries + 1) + " of " +
                                   std::to_string(allowed) + ") the download of " +
                                   WhatIsFetched() + " after: " + reason + ";";
        VSM_LOG(LOG_LEVEL_INFO, status);
        CProgressHandler::GetInstance()->SetTaskStatus(DELIVERY_PROGRESS_ID, status);
        CDelivFetchTxn* next = NextAttempt();
        next->SetRetries(m_retries - 1);
        if (CTxnHandler* handler = GetTxnHandler())
            handler->QueueTxnFront(next);
        else
            delete next;
        return;
    }
    SetState(COMPLETE);
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    // A disk that could not take the data is said as such: what arrived
    // stays for a resume once there is room.
    const int32_t writeFailure = GetLocalWriteFailure();
    const int32_t refusal = m_refusal;
    ReportDownloadFailed(refusal != 0        ? refusal
                         : writeFailure != 0 ? writeFailure
                                             : kDownloadFailed);
}

void CDelivFetchTxn::TellTicketUnanswered() {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    ReportDownloadFailed(VSM_E_CANNOT_CONNECT);
}

CServerTxn* CDelivFetchTxn::OnLastAnswerMissing() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivFetchTxn::OnLastAnswerMissing");
    VSM_LOG(LOG_LEVEL_ERROR, "No answer to the download's completion came from the server");
    TellTicketUnanswered();
    return nullptr;
}

void CDelivFetchTxn::ReportDownloadFailed(int32_t code) {
    if (m_failureReported.exchange(true))
        return;
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnSessionDownloadFailed(code);
}

void CDelivFetchTxn::ReportProgress(int64_t, bool restartEstimate) {
    // The download adds its bytes to the delivery's task as they come.
    if (restartEstimate)
        CProgressHandler::GetInstance()->ResetTaskTimer(DELIVERY_PROGRESS_ID);
}
