#include "transactions/PostTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "persistence/PostSpool.h"
#include "persistence/SpoolObjAdaptor.h"
#include "persistence/Status.h"
#include "transactions/PostCompleteRequest.h"
#include "transactions/PostRequest.h"
#include "transactions/PostResponse.h"
#include "transactions/Response.h"
#include "transactions/ServerMsgType.h"
#include "transactions/TransferProgress.h"
#include "transactions/TxnErrors.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

int64_t LocalFileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// What the server holds of a file counts as done up to the file's own size.
int64_t HeldBytes(const CPostFileEntry& file) {
    return std::clamp<int64_t>(file.serverBytes, 0, file.size);
}

bool IsDeliveryPost() {
    return CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY;
}

} // namespace

CPostTxn::CPostTxn(std::unique_ptr<CPostSpool> spool, bool encrypted, const std::string& text,
                   bool useMirror)
    : CFtpTxn(useMirror), m_spool(std::move(spool)), m_text(text) {
    m_encrypted = encrypted;
    // The files are the library's: it reads and removes them after the outcome.
    if (m_spool)
        m_spool->Keep();
    SetRetries(static_cast<int32_t>(GetNetworkPrefs()->m_ftpRetries.load()));
}

CPostTxn::~CPostTxn() = default;

int CPostTxn::GetTimeoutSeconds() {
    if (GetState() == AWAITING_RESPONSE)
        return static_cast<int>(GetNetworkPrefs()->m_postCompleteRspTimeout.load());
    return CFtpTxn::GetTimeoutSeconds();
}

void CPostTxn::ReportOutcome(int32_t code, const std::string& text) {
    {
        std::lock_guard lock(m_outcomeMutex);
        if (m_outcomeReported)
            return;
        m_outcomeReported = true;
    }
    // Told outside the lock: what the outcome sets off (the logon ended for a
    // missed change, the host's log-off) cancels this very post once more.
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnPostComplete(code, text.c_str(), m_spool.get());
}

std::unique_ptr<CPostTxn> CPostTxn::TakeOver() {
    std::lock_guard lock(m_outcomeMutex);
    if (m_outcomeReported)
        return nullptr;
    // The replacement reports the outcome from now on.
    m_outcomeReported = true;
    auto next = std::make_unique<CPostTxn>(std::move(m_spool), m_encrypted, m_text, m_useMirror);
    next->m_mirrorBytes = m_mirrorBytes;
    if (IServerCommunication* communication = ServerCommunication())
        communication->SetPostTxnNumber(next->GetTxnNumber());
    return next;
}

void CPostTxn::DoStart() {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::DoStart");
    m_files.clear();
    m_bytesTotal = 0;
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnPostStart(true);
    if (!m_spool) {
        VSM_LOG(LOG_LEVEL_ERROR, "Post without a spool");
        return;
    }
    m_spool->Rewind();
    const std::string changeSpool = m_spool->GetChangeSpoolPath();
    m_files.push_back({kUnknownName, LocalFileSize(changeSpool), 0, changeSpool, false});
    m_bytesTotal += m_files.front().size;

    CSpoolFile* mediaSpool = m_spool->GetMediaSpool();
    const int32_t count = mediaSpool->GetRecordCount();
    if (count == 0)
        m_useMirror = false;
    CSpoolObjAdaptor reader(mediaSpool);
    for (int32_t i = 0; i < count; ++i) {
        CSpoolObject record;
        const int32_t result = reader.ReadRecord(record);
        std::unique_ptr<CPersistentMemoryBuffer> data(record.m_data);
        if (result != 0) {
            // Past a bad record the rest cannot be found, and the server would
            // commit changes whose media never reach it: the post fails before
            // it asks for anything, its files kept for the library.
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Media spool record " << i << " of " << count << " unreadable: " << result);
            m_spoolError = result;
            break;
        }
        if (record.m_type != DATA_SPOOL_MEDIA_FILE)
            continue;
        CPostFileEntry file{record.m_objectId.ToHexString(), LocalFileSize(record.m_mediaFilePath),
                            0, record.m_mediaFilePath, record.m_flags == 0};
        m_bytesTotal += m_useMirror ? 2 * file.size : file.size;
        m_files.push_back(std::move(file));
    }
    if (ITransferProgress* progress = GetTransferProgress())
        m_progressTask = progress->CreateIndeterminateTask("Communicating With Server...", 1, true);
    m_spool->Rewind();
}

std::unique_ptr<CRequest> CPostTxn::CommitRequest() {
    const CId product = ServerCommunication() ? ServerCommunication()->GetProductId() : CId::NoId();
    // A cancelled post must not be committed, whatever arrived before the
    // cancel: the server is told it is incomplete.
    return OnlyPart(
        std::make_unique<CPostCompleteRequest>(m_files, m_mirrorBytes, product, IsCancelCalled()));
}

std::unique_ptr<CRequest> CPostTxn::DoCreateNextRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::DoCreateNextRequest");
    switch (GetState()) {
    case STARTED:
        if (m_spoolError != 0) {
            SetState(COMPLETE);
            RemoveProgressTask();
            ReportOutcome(m_spoolError, kUnreadableSpoolText);
            return nullptr;
        }
        if (m_ticketPartsToCome)
            return nullptr;
        if (!PauseBeforeRetry())
            return nullptr;
        VSM_LOG(LOG_LEVEL_VERBOSE, "Requesting mediad ticket from server");
        return OnlyPart(std::make_unique<CPostRequest>(m_files));
    case PROCESSING:
        break;
    default:
        return nullptr;
    }
    {
        std::lock_guard lock(m_commitMutex);
        if (m_resendCommit) {
            m_resendCommit = false;
            VSM_LOG(LOG_LEVEL_WARNING, "No answer to the commit request; asking again");
            SendCommitLocked();
            return nullptr;
        }
    }
    ITransferProgress* progress = GetTransferProgress();
    if (progress) {
        progress->AddTimeTask(m_progressTask, std::string(), "Posting", m_bytesTotal, 3);
        progress->SetTaskDone(m_progressTask, m_bytesDone);
        progress->ResetTaskTimer(m_progressTask);
    }
    const int32_t connected = Connect();
    if (IsCancelCalled()) {
        VSM_LOG(LOG_LEVEL_INFO, "Cancelled while connecting to mediad.  Bailing...");
        Disconnect();
        // A reset may be waiting for the transfer to let go.
        m_doneEvent->Signal(0);
        return nullptr;
    }
    // A refused connection has failed the transfer already.
    const bool uploaded = connected == 0 && UploadAll();
    {
        // Decided under the lock a reset takes: a reset that came first
        // starts the post over; after this, once every file is on the server,
        // a reset only asks for the commit's answer again.
        std::lock_guard lock(m_commitMutex);
        if (!IsDisconnected())
            m_commitRequested = uploaded && !HasFailed() && !IsCancelCalled();
    }
    if (EndIfDisconnected())
        return nullptr;
    if (!HasFailed())
        Disconnect();
    std::lock_guard lock(m_commitMutex);
    if (m_resendCommit) {
        // A reset during the goodbye queued this post to send the commit.
        VSM_LOG(LOG_LEVEL_WARNING, "Taken away before the commit request; it follows later");
        return nullptr;
    }
    if (m_commitRequested && (IsCancelCalled() || IsDisconnected())) {
        // Logged off before the commit went out: the cancel is reported.
        SetState(COMPLETE);
        m_doneEvent->Signal(0);
        return nullptr;
    }
    if (m_commitRequested && progress)
        progress->AddIndeterminateTask(m_progressTask, "Server Committing Changes...", 1, true);
    SendCommitLocked();
    return nullptr;
}

void CPostTxn::SendCommitLocked() {
    SetState(AWAITING_RESPONSE);
    std::unique_ptr<CRequest> request = CommitRequest();
    if (m_commitRequested) {
        if (IServerCommunication* communication = ServerCommunication())
            communication->SetPostCommitRequested();
        m_commitSent = true;
    }
    SetBusy(true, GetTxnNumber());
    SendStamped(*request);
    if (IsDisconnected())
        SetState(COMPLETE);
    if (HasFailed() || IsDisconnected())
        m_doneEvent->Signal(0);
}

bool CPostTxn::UploadAll() {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::UploadAll");
    if (m_files.empty())
        return false;
    if (m_encrypted)
        InitCipher();
    // The change spool goes plain under the ticket's name; only a delivery
    // resumes it.
    CPostFileEntry& changes = m_files.front();
    const bool resume = IsDeliveryPost();
    UploadFile(changes.localPath, changes.name, resume ? changes.serverBytes : 0, resume, false);
    if (IsAborted())
        return false;
    m_bytesDone += changes.size - HeldBytes(changes);
    changes.serverBytes = changes.size;

    for (size_t i = 1; i < m_files.size(); ++i) {
        CPostFileEntry& media = m_files[i];
        const int64_t delta = media.size - HeldBytes(media);
        if (IsMirrorOpen()) {
            UploadToMirror(media.localPath, media.name);
            m_bytesDone += delta;
        }
        UploadFile(media.localPath, media.name, media.serverBytes, true, media.encipher);
        if (IsAborted())
            return false;
        m_bytesDone += delta;
        if (m_useMirror)
            m_mirrorBytes += delta;
        media.serverBytes = media.size;
    }
    return true;
}

void CPostTxn::OnResponse(CResponse* response) {
    auto* post = dynamic_cast<CPostResponse*>(response);
    const bool laterPart = m_ticketPartsToCome.exchange(false);
    const std::string host = m_host;
    const uint16_t port = m_port;
    const std::string ticket = m_ticket;
    if (!TakeTicket(response, post))
        return;
    if (laterPart && post->GetTicket().empty()) {
        // A later part that names no ticket keeps the one taken before.
        m_host = host;
        m_port = port;
        m_ticket = ticket;
    }
    if (!m_files.empty())
        m_files.front().name = m_ticket;
    for (const CPostResponse::File& held : post->GetFiles()) {
        auto found =
            std::find_if(m_files.begin() + (m_files.empty() ? 0 : 1), m_files.end(),
                         [&](const CPostFileEntry& file) { return file.name == held.name; });
        if (found != m_files.end())
            found->serverBytes = held.serverBytes;
    }
    if (!response->IsFinal()) {
        // The rest of the answer is waited for before anything is sent: a
        // part that refuses the post fails it.
        m_ticketPartsToCome = true;
        return;
    }
    int64_t held = 0;
    for (const CPostFileEntry& file : m_files)
        held += HeldBytes(file);
    m_bytesDone = held;
    if (m_useMirror)
        m_bytesTotal += held;
    SetState(PROCESSING);
    // Not the last answer: the handler asks for the next request.
    response->SetPart(1, 2);
}

CServerTxn* CPostTxn::GetTxnToRequeue() {
    RemoveProgressTask();
    std::unique_ptr<CPostTxn> next = TakeOver();
    return next.release();
}

CServerTxn* CPostTxn::Reset() {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::Reset");
    std::unique_lock lock(m_commitMutex);
    const TxnState state = GetState();
    VSM_LOG(LOG_LEVEL_WARNING, "Reset called on txn in " << GetStateName() << " state");
    SetBusy(false, GetTxnNumber());
    if (state == COMPLETE)
        return nullptr;
    if (m_commitRequested && !IsCancelCalled()) {
        // Every file is on the server; only the commit's answer is missing,
        // whether or not its request went out. It never starts over or passes
        // without that answer.
        m_resendCommit = true;
        SetState(PROCESSING);
        return this;
    }
    if (state == AWAITING_RESPONSE && !HasFailed()) {
        // Cancelled during the uploads, and the incomplete commit went
        // unanswered: the cancel was reported already.
        SetState(COMPLETE);
        return nullptr;
    }
    if (state == STARTED) {
        // Asked again, the ticket's answer starts again.
        m_ticketPartsToCome = false;
        return this;
    }
    // A transfer that may still run is stopped, and the post starts over once
    // it has let go. Marked under the lock, so that the end of the uploads
    // cannot decide to commit meanwhile.
    SetDisconnected(true);
    lock.unlock();
    CancelTransfers();
    const std::shared_ptr<CSyncEvent> done = m_doneEvent;
    done->Wait(-1);
    done->Reset();
    return GetTxnToRequeue();
}

bool CPostTxn::Cancel() {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::Cancel");
    std::unique_lock lock(m_commitMutex);
    if (!m_commitRequested)
        return CFtpTxn::Cancel();
    if (!IsDisconnected()) {
        VSM_LOG(LOG_LEVEL_WARNING, "The commit was requested; its answer decides the post");
        return false;
    }
    // The link is gone: no answer to the commit will come.
    lock.unlock();
    SetCancelCalled(true);
    SetState(COMPLETE);
    DoCancel();
    SetBusy(false, GetTxnNumber());
    return true;
}

void CPostTxn::DoPassed() {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::DoPassed");
    RemoveProgressTask();
    if (IServerCommunication* communication = ServerCommunication())
        communication->IncrementPostCount();
    if (!m_spool) {
        VSM_LOG(LOG_LEVEL_ERROR, "CPostTxn::DoPassed has no spool to clean up..");
        return;
    }
    ReportOutcome(0, std::string());
}

bool CPostTxn::PauseBeforeRetry() {
    if (m_attempt == 0)
        return true;
    if (m_retryDue == 0)
        m_retryDue = Now() + kRetryPauseMs;
    // The engine going away ends the pause too: its destruction waits for
    // this thread.
    const auto ended = [this] {
        return IsCancelCalled() || IsDisconnected() || (TxnHandler() && TxnHandler()->IsStopping());
    };
    while (Now() < m_retryDue && !ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));
    return !ended();
}

void CPostTxn::DoFailed(CResponse* response) {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::DoFailed");
    RemoveProgressTask();
    const std::string reason = AttemptFailure();
    const int32_t attempts = m_attempt + 1;
    if (IsRetryable() && m_retries > 0 && !IsCancelCalled() && !IsDisconnected()) {
        if (std::unique_ptr<CPostTxn> retry = TakeOver()) {
            retry->SetRetries(m_retries - 1);
            retry->m_attempt = attempts;
            PassClockTo(*retry);
            VSM_LOG(LOG_LEVEL_WARNING,
                    "Post attempt " << attempts << " of " << attempts + m_retries
                                    << " failed: " << (reason.empty() ? "no reason given" : reason)
                                    << "; retrying in " << kRetryPauseMs / 1000 << " s");
            if (CTxnHandler* handler = TxnHandler() ? TxnHandler() : GetTxnHandler())
                handler->QueueTxnFront(retry.release());
            return;
        }
    }
    // A failed transfer answered with success still failed.
    const bool refused = response && !response->IsSuccess();
    const int32_t code = refused ? response->GetErrorCode() : VSM_E_UNKNOWN;
    std::string text = refused ? response->GetReason() : kGenericFailureText;
    if (!reason.empty()) {
        // What the media server did is what the user can act on; the
        // server's own answer follows it.
        text = "The upload failed after " + std::to_string(attempts) +
               (attempts == 1 ? " attempt: " : " attempts: ") + reason +
               (text.empty() ? std::string() : " (" + text + ")");
    }
    ReportOutcome(code, text);
}

void CPostTxn::DoCancel() {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostTxn::DoCancel");
    RemoveProgressTask();
    if (m_commitSent) {
        // Only a lost link (or a log-off that waited for the answer in vain)
        // ends a post whose commit went out: whether the server applied it,
        // this client cannot tell.
        ReportOutcome(VSM_E_CONNECTION, kCommitUnansweredText);
        return;
    }
    // Ended by a failure (the link lost for good, the session gone), not by
    // the user: a failure, never the cancel code, whose severity says success.
    const int32_t failure = ServerCommunication() ? ServerCommunication()->GetWorkEndReason() : 0;
    if (failure != VSM_OK) {
        ReportOutcome(failure, kConnectionLostText);
        return;
    }
    ReportOutcome(VSM_S_TXN_CANCELLED, kCancelledText);
}

bool CPostTxn::EndUnanswered() {
    if (GetState() != AWAITING_RESPONSE || !m_commitSent || IsCancelCalled() || IsDisconnected())
        return CFtpTxn::EndUnanswered();
    // A server that keeps silent is not asked for ever; whether it applied
    // the commit stays unknown, so the post is not reported done.
    if (++m_unansweredCommits < kMostUnansweredCommits)
        return false;
    return EndOnHandlerThread([this] {
        VSM_LOG(LOG_LEVEL_ERROR, kCommitUnansweredText);
        SetState(COMPLETE);
        RemoveProgressTask();
        ReportOutcome(VSM_E_CONNECTION, kCommitUnansweredText);
    });
}

void CPostTxn::TellTicketUnanswered() {
    VSM_LOG(LOG_LEVEL_ERROR, kTicketUnansweredText);
    RemoveProgressTask();
    ReportOutcome(VSM_E_CANNOT_CONNECT, kTicketUnansweredText);
}

void CPostTxn::ReportProgress(int64_t bytes, bool restartEstimate) {
    ShowTaskDone(m_bytesDone + bytes, restartEstimate);
}

bool CPostTxn::IsAwaitedAnswer(const CResponse& response) const {
    return IsAnswerOfThisStep(response, MSGTYPE_POST, MSGTYPE_POST_COMPLETE);
}
