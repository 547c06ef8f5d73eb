#include "transactions/FtpTxn.h"

#include "cache/CacheServices.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/PathNames.h"
#include "persistence/KeyText.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "platform/Clock.h"
#include "transactions/MediaTicketResponse.h"
#include "transactions/Response.h"
#include "transactions/TransferProgress.h"
#include "transactions/TxnErrors.h"
#include "transactions/TxnHandler.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorConnection.h"
#include "transport/FtpFailure.h"
#include "transport/FtpWrapper.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

CFtpTxn::CFtpTxn(bool useMirror)
    : m_doneEvent(std::make_shared<CSyncEvent>(CSyncEvent::MULTI, "Unknown")),
      m_useMirror(useMirror) {}

CFtpTxn::~CFtpTxn() {
    if (m_doneEvent->IsWaiting())
        m_doneEvent->Signal(0);
}

int64_t CFtpTxn::Now() const {
    return m_clock ? m_clock() : vsm::platform::steadyMilliseconds();
}

std::string CFtpTxn::AttemptFailure() const {
    return m_uploadFailure.empty() ? m_connectFailure : m_uploadFailure;
}

IFtpWrapper* CFtpTxn::CreateClient() {
    return CreateFtpWrapper();
}

void CFtpTxn::EnsureBuffer() {
    if (!m_buffer)
        m_buffer = std::make_unique<uint8_t[]>(kBufferSize);
}

void CFtpTxn::MarkFailed() {
    m_failed = true;
    m_retryable = !IsDisconnected() && m_localWriteError.load() == 0;
}

void CFtpTxn::MarkLocalWriteFailed(const std::string& path, int error) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::MarkLocalWriteFailed");
    const size_t slash = path.find_last_of('/');
    m_localWriteFolder = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : path.substr(0, slash);
    m_localWriteError = error != 0 ? error : EIO;
    VSM_LOG(LOG_LEVEL_ERROR, "Couldn't write " << path << ": " << std::strerror(error));
    MarkFailed();
}

int32_t CFtpTxn::GetLocalWriteFailure() const {
    const int error = m_localWriteError.load();
    if (error == 0)
        return 0;
    return LocalWriteFailureCode(error);
}

bool CFtpTxn::IsLocalWriteRefused() const {
    const int error = m_localWriteError.load();
    return error == EROFS || error == EACCES || error == EPERM;
}

std::string CFtpTxn::GetLocalWriteFolder() const {
    return m_localWriteFolder;
}

bool CFtpTxn::IsAborted() {
    return !m_ftp || m_failed.load() || IsCancelCalled() || IsDisconnected();
}

void CFtpTxn::ShowTaskDone(int64_t done, bool restartEstimate) {
    ITransferProgress* progress = GetTransferProgress();
    if (!progress)
        return;
    progress->SetTaskDone(m_progressTask, done);
    if (restartEstimate)
        progress->ResetTaskTimer(m_progressTask);
}

void CFtpTxn::CountReceivedBytes(int64_t bytes) {
    if (ITransferProgress* progress = GetTransferProgress())
        progress->AddAggregateWork(kDeliveryAggregateTask, bytes, 1);
}

void CFtpTxn::RemoveProgressTask() {
    if (ITransferProgress* progress = GetTransferProgress())
        progress->RemoveTask(m_progressTask);
}

bool CFtpTxn::IsTransferHandlerPaused() const {
    CTxnHandler* handler = TxnHandler() ? TxnHandler() : GetTxnHandler();
    return handler && handler->IsPaused();
}

void CFtpTxn::WaitWhilePaused() {
    if (!IsTransferHandlerPaused())
        return;
    // The server is to hold every byte counted as sent while the transfer
    // stands still, not what the connection held back, arriving later.
    if (m_ftp)
        m_ftp->FlushChunks();
    // Polled rather than waited on the handler: a reset or cancel that comes
    // during the pause ends it at once, and nothing is held meanwhile that a
    // reset or the user's resume would need.
    while (IsTransferHandlerPaused() && !IsAborted())
        std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));
}

std::string CFtpTxn::LoggableName(const std::string& remoteName) const {
    if (!m_ticket.empty() && remoteName.find(m_ticket) != std::string::npos)
        return remoteName.substr(0, 4) + "...";
    return remoteName;
}

std::string CFtpTxn::WorkFilePath(const std::string& localPath, const std::string& remoteName) {
    const std::string tail = remoteName.size() > kWorkNameLength
                                 ? remoteName.substr(remoteName.size() - kWorkNameLength)
                                 : remoteName;
    const std::string name = MakeSafeFileName(tail);
    if (name.empty() || name == "." || name == "..")
        return std::string();
    const size_t slash = localPath.rfind('/');
    return (slash == std::string::npos ? std::string() : localPath.substr(0, slash + 1)) + name;
}

std::string CFtpTxn::MediaWorkFilePath(const std::string& localPath,
                                       const std::string& remoteName) {
    const std::string work = WorkFilePath(localPath, remoteName);
    if (work.empty())
        return work;
    const size_t slash = work.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    return work.substr(0, name) + CCacheServices::MakeMediaPartName(work.substr(name));
}

void CFtpTxn::CancelTransfers() {
    std::lock_guard lock(m_connectionsMutex);
    if (m_ftp)
        m_ftp->CancelTransfer();
    if (m_mirror)
        m_mirror->CancelTransfer();
}

int32_t CFtpTxn::Connect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::Connect");
    if (m_useMirror) {
        {
            std::lock_guard lock(m_connectionsMutex);
            m_mirror = std::make_unique<CCacheMirrorConnection>();
        }
        if (const int32_t code = m_mirror->FtpConnect())
            RetryCacheMirror(code);
    }
    try {
        if (!m_ftp) {
            std::lock_guard lock(m_connectionsMutex);
            m_ftp.reset(CreateClient());
        }
        if (!m_ftp)
            throw CFtpBareFailure{"out of memory"};
        m_ftp->Connect(m_host, m_ticket, m_port);
        return 0;
    } catch (const CFtpFailure& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, failure.what());
        m_connectFailure = failure.what();
    } catch (...) {
        m_connectFailure = "the connection failed";
    }
    MarkFailed();
    return VSM_E_UNKNOWN;
}

void CFtpTxn::Disconnect() {
    if (m_ftp) {
        m_ftp->Disconnect();
        std::lock_guard lock(m_connectionsMutex);
        m_ftp.reset();
    }
    if (m_mirror) {
        m_mirror->Disconnect();
        std::lock_guard lock(m_connectionsMutex);
        m_mirror.reset();
    }
}

void CFtpTxn::ForceDisconnect() {
    if (m_ftp) {
        SetDisconnected(true);
        m_ftp->ForcefulDisconnect();
        std::lock_guard lock(m_connectionsMutex);
        m_ftp.reset();
    }
    if (m_mirror) {
        m_mirror->ForcefulDisconnect();
        std::lock_guard lock(m_connectionsMutex);
        m_mirror.reset();
    }
}

void CFtpTxn::DropMirror() {
    if (m_mirror)
        m_mirror->ForcefulDisconnect();
    {
        std::lock_guard lock(m_connectionsMutex);
        m_mirror.reset();
    }
    m_useMirror = false;
}

void CFtpTxn::RetryCacheMirror(int32_t code) {
    // Asking again after three failures in a row would ask for ever.
    constexpr int kMaxFailuresInARow = 3;
    for (int failures = 1;; ++failures) {
        if (IServerCommunication* communication = ServerCommunication())
            communication->FireOnCacheMirrorError(code);
        const std::shared_ptr<CCacheMirrorConfig> active = GetActiveCacheMirror();
        if (!active || active->IsWanSessions() || IsCancelCalled() || IsDisconnected() ||
            failures >= kMaxFailuresInARow || !m_mirror) {
            DropMirror();
            return;
        }
        code = m_mirror->FtpConnect();
        if (code == 0)
            return;
    }
}

bool CFtpTxn::InitCipher() {
    m_cipherKeyed = false;
    if (CStatus::GetStatus()->GetMode() != APP_MODE_COLLABORATION) {
        std::array<uint8_t, 8> key{};
        if (!GetDeliveryKey(key))
            return false;
        const int32_t keyed =
            CBlowfish::SetKey(&m_cipher, key.data(), static_cast<int32_t>(key.size()));
        key.fill(0);
        m_cipherKeyed = keyed == VSM_OK;
        return m_cipherKeyed;
    }
    CBlowfish* prefCipher = GetPrefCipher();
    std::string keyText = GetEncryptedPref(
        prefCipher, std::to_string(CStatus::GetStatus()->GetSessionId()), std::string());
    if (keyText.empty()) {
        keyText = GetUnsavedSessionKey(prefCipher);
        DeleteTempEncryptedPref(prefCipher);
    }
    // An empty or unusable key text would key an all-zero cipher: refuse it.
    uint32_t length = 0;
    uint8_t* key = keyText.empty() ? nullptr : KeyTextToKey(keyText, &length);
    std::fill(keyText.begin(), keyText.end(), '\0');
    if (!key)
        return false;
    m_cipherKeyed = CBlowfish::SetKey(&m_cipher, key, static_cast<int32_t>(length)) == VSM_OK;
    std::memset(key, 0, length);
    VsmDeallocate(key);
    return m_cipherKeyed;
}

void CFtpTxn::SendRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::SendRequest");
    {
        // Taken away by a reset, which may wait for this thread to let go:
        // nothing more goes out for it.
        std::lock_guard lock(m_endMutex);
        if (m_takenByReset) {
            m_doneEvent->Signal(0);
            return;
        }
    }
    EnsureBuffer();
    CMessageManager* manager = GetMessageManager();
    if (!manager || !manager->IsConnected()) {
        // Nothing can answer: the caller hears of the failure, not silence. A
        // retry would meet the same missing link. A reset that took the
        // transaction away queues it again instead.
        EndOnHandlerThread([this] {
            SetState(COMPLETE);
            if (!IsCancelCalled()) {
                VSM_LOG(LOG_LEVEL_ERROR,
                        "No connection to the server; txn " << GetTxnNumber() << " fails");
                m_failed = true;
                m_retryable = false;
                DoFailed(nullptr);
            }
        });
        m_doneEvent->Signal(0);
        return;
    }
    bool start = false;
    {
        std::lock_guard lock(m_startMutex);
        start = GetState() == INITIALIZED && !IsCancelCalled();
        m_starting = start;
    }
    if (start) {
        DoStart();
        bool cancelled = false;
        bool deferred = false;
        {
            std::lock_guard lock(m_startMutex);
            m_starting = false;
            cancelled = IsCancelCalled();
            deferred = std::exchange(m_cancelDeferred, false);
            SetState(cancelled ? COMPLETE : STARTED);
        }
        // Cancelled while it started: told now, after what its start told
        // (a post's start reports it begun). Left started, it would wait for
        // an answer to nothing and be failed over and started again for ever.
        if (cancelled) {
            if (deferred)
                EndCancelled();
            RemoveProgressTask();
            m_doneEvent->Signal(0);
            return;
        }
    }
    if (GetState() == AWAITING_RESPONSE || IsCancelCalled())
        return;
    std::unique_ptr<CRequest> request = DoCreateNextRequest();
    if (!request)
        return;
    SetBusy(true, GetTxnNumber());
    SendStamped(*request);
    if (IsDisconnected()) {
        SetState(COMPLETE);
        m_doneEvent->Signal(0);
    }
}

bool CFtpTxn::EndIfDisconnected() {
    if (!IsDisconnected())
        return false;
    // Taken away before the server confirmed the transfers: what came is
    // unconfirmed, and the reset is to queue the transaction again rather
    // than pass it. A cancel has told its own outcome.
    if (IsCancelCalled())
        ForceDisconnect();
    else
        MarkFailed();
    SetState(COMPLETE);
    m_doneEvent->Signal(0);
    return true;
}

bool CFtpTxn::TakeTicket(CResponse* response, const CMediaTicketResponse* ticket) {
    if (!ticket || GetState() != STARTED) {
        SetState(COMPLETE);
        response->SetPart(1, 1);
        return false;
    }
    m_host = ticket->GetHost();
    m_port = ticket->GetPort();
    m_ticket = ticket->GetTicket();
    return true;
}

bool CFtpTxn::ProcessResponse(CResponse* response) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::ProcessResponse");
    if (response->GetTxnNumber() != GetTxnNumber()) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "Wrong sequence number.  Ignoring response - " << response->GetTxnNumber());
        return false;
    }
    if (!IsAwaitedAnswer(*response)) {
        VSM_LOG(LOG_LEVEL_WARNING, "Ignoring a late answer of type "
                                       << response->GetMsgType() << " to txn " << GetTxnNumber());
        return false;
    }
    if (!TakeAsAnswerOfItsAsk(*response))
        return false;
    SetBusy(false, GetTxnNumber());
    // A part out of turn (repeated, numbered 0, of another count) fails the
    // transaction as a refusal would: taken, each would start the wait for
    // the rest again, and a server repeating one would hold it for ever.
    if (response->IsSuccess() && !m_failed.load() && !TakePartInTurn(*response)) {
        EndOnHandlerThread([this, response] {
            SetState(COMPLETE);
            if (!IsCancelCalled())
                FailAsNotItsAnswer(*response, "txn");
        });
        return true;
    }
    if (!response->IsSuccess() || m_failed.load()) {
        EndOnHandlerThread([this, response] {
            SetState(COMPLETE);
            VSM_LOG(LOG_LEVEL_ERROR, "Unsuccesful server response - " << response->GetReason());
            if (!IsCancelCalled())
                DoFailed(response);
        });
        return true;
    }
    OnResponse(response);
    CTxnHandler* handler = TxnHandler() ? TxnHandler() : GetTxnHandler();
    if (IsCancelCalled()) {
        if (!IsDisconnected() && handler)
            handler->SignalCancel(true);
        return true;
    }
    if (IsDisconnected())
        return true;
    if (!response->IsFinal()) {
        ExecuteResponse(response, false);
        return true;
    }
    EndOnHandlerThread([this, response] {
        SetState(COMPLETE);
        ExecuteResponse(response, true);
    });
    return true;
}

bool CFtpTxn::EndOnHandlerThread(const std::function<void()>& end) {
    std::lock_guard lock(m_endMutex);
    if (m_takenByReset) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "Txn " << GetTxnNumber() << " was reset meanwhile; the reset decides its outcome");
        return false;
    }
    // Set first: what the outcome sets off on this thread may reset the
    // transaction, and must find it ended.
    m_endedByHandler = true;
    m_outcomeLeftToReset = false;
    end();
    m_endedByHandler = !m_outcomeLeftToReset.load();
    return true;
}

void CFtpTxn::LeaveOutcomeToReset() {
    // Failed, so that the reset queues it again rather than passing it.
    m_failed = true;
    m_outcomeLeftToReset = true;
    m_doneEvent->Signal(0);
}

bool CFtpTxn::Cancel() {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::Cancel");
    bool deferred = false;
    bool ended = false;
    {
        // Marked under the lock its start takes: a start either sees the
        // mark and does not begin, or began and tells the cancel when it
        // returns, after what the start itself told.
        std::lock_guard lock(m_startMutex);
        if (IsCancelCalled()) {
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Cancel already called for this transaction! - " << GetTxnNumber());
            return false;
        }
        deferred = m_starting;
        ended = !deferred && GetState() != AWAITING_RESPONSE;
        if (deferred || ended) {
            SetCancelCalled(true);
            m_retryable = false;
            m_cancelDeferred = deferred;
        }
    }
    if (deferred) {
        CancelTransfers();
        return true;
    }
    if (ended) {
        SetState(COMPLETE);
        EndCancelled();
        return true;
    }
    CTxnHandler* handler = TxnHandler() ? TxnHandler() : GetTxnHandler();
    if (IsDisconnected()) {
        if (handler)
            handler->QueueResponse(nullptr);
        if (ITransferProgress* progress = GetTransferProgress())
            progress->RemoveTask(m_progressTask);
    }
    return false;
}

void CFtpTxn::EndCancelled() {
    DoCancel();
    // The client lives on while a transfer may still use it; the cancel
    // only wakes its waits.
    CancelTransfers();
    SetBusy(false, GetTxnNumber());
    TellCancelOver();
}

void CFtpTxn::Abandon() {
    if (IsCancelCalled())
        return;
    SetCancelCalled(true);
    m_retryable = false;
    DoCancel();
}

bool CFtpTxn::IsAnswerOfThisStep(const CResponse& response, int32_t ticketType,
                                 int32_t completionType) const {
    return response.GetMsgType() == (GetState() == STARTED ? ticketType : completionType);
}

CServerTxn* CFtpTxn::OnLastAnswerMissing() {
    // What the transfers brought is whole on disk; the last request only
    // told the server so.
    DoPassed();
    return nullptr;
}

bool CFtpTxn::EndUnanswered() {
    // The completion's silence is the reset's to decide (OnLastAnswerMissing).
    constexpr int32_t kMostUnansweredTicketAsks = 2;
    if (!EndsWhenTicketUnanswered() || GetState() != STARTED || IsCancelCalled() ||
        IsDisconnected())
        return false;
    if (++m_unansweredTicketAsks < kMostUnansweredTicketAsks)
        return false;
    return EndOnHandlerThread([this] {
        SetState(COMPLETE);
        MarkFailed();
        m_retryable = false;
        TellTicketUnanswered();
    });
}

CServerTxn* CFtpTxn::Reset() {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::Reset");
    VSM_LOG(LOG_LEVEL_WARNING, "Reset called on txn in " << GetStateName() << " state");
    SetBusy(false, GetTxnNumber());
    {
        // Waits for an end the handler thread is telling.
        std::lock_guard lock(m_endMutex);
        if (m_endedByHandler)
            return nullptr;
        if (GetState() == STARTED)
            return this;
        // From here the handler thread tells nothing: it only lets go.
        m_takenByReset = true;
        SetDisconnected(true);
    }
    // The transfer thread may have moved on to the completion meanwhile: that
    // state must stand, so that the outcome below is reported, not redone.
    ChangeState(PROCESSING, STARTED);
    CancelTransfers();
    const TxnState state = GetState();
    if (!m_failed.load() && (state == AWAITING_RESPONSE || state == COMPLETE)) {
        // The handler disposes of a transaction that is not queued again.
        return IsCancelCalled() ? nullptr : OnLastAnswerMissing();
    }
    const std::shared_ptr<CSyncEvent> done = m_doneEvent;
    done->Wait(-1);
    done->Reset();
    return GetTxnToRequeue();
}
