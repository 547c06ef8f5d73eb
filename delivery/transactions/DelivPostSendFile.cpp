// The enciphered, resumable transfer of one file of a delivery, and the
// outcome handling of the upload.
#include "delivery/transactions/DelivPostTxn.h"

#include "delivery/packing/DeliveryWork.h"
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "foundation/BigEndian.h"
#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/Blowfish.h"
#include "progress/ProgressHandler.h"
#include "transactions/Response.h"
#include "transactions/TxnErrors.h"
#include "transactions/TxnHandler.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"

#include <atomic>
#include <fcntl.h>

namespace {

constexpr uint32_t kBlock = CBlowfish::kBlockSize;
constexpr uint32_t kHeader = 8;

uint64_t RoundUpToBlock(uint64_t size) {
    return (size + kBlock - 1) / kBlock * kBlock;
}

// The keep-alive time of the storing callbacks, shared by the process. An
// upload that calls for the first time starts it afresh: it holds a new
// connection and may keep time on another clock than the last one.
std::atomic<int64_t> s_nextLove{0};
// The transaction number of the upload the time belongs to; none yet.
std::atomic<int64_t> s_loveOwner{-1};

} // namespace

uint64_t CDelivPostTxn::WholeOnServer(uint32_t size) {
    return kHeader + RoundUpToBlock(size);
}

int32_t CDelivPostTxn::SendFile(const std::string& localPath, const std::string& remoteName,
                                uint32_t listedSize, uint32_t bytesOnServer) {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivPostTxn::SendFile");
    StartUploadClocks();
    m_storeBegun = false;
    bool remoteOpen = false;
    const uint32_t b = bytesOnServer;
    try {
        std::unique_ptr<vsm::BufferedFile> file = vsm::BufferedFile::open(
            localPath, O_RDONLY | O_CLOEXEC, vsm::BufferedFile::Access::ReadOnly);
        if (!file)
            throw CFtpFailure("Couldn't open local file " + localPath + " for upload.");
        // The header holds the plain size in 32 bits.
        if (file->size() > int64_t{UINT32_MAX} - kBlock - kHeader)
            throw CFtpFailure("File too large to encipher: " + localPath);
        // The recipient takes only a file whose header gives the size the
        // spool lists: one that changed size since it was stored (a file
        // sent as it is, still being written) goes no further, and the next
        // attempt stores it again.
        if (file->size() != int64_t{listedSize})
            throw CFtpFailure(localPath + " changed size since it was stored (" +
                              std::to_string(listedSize) + " bytes, now " +
                              std::to_string(file->size()) + ")");
        const uint32_t s = listedSize;
        VSM_LOG(LOG_LEVEL_VERBOSE, "Sending " << localPath << " as " << LoggableName(remoteName)
                                              << ", " << b << " of " << s << " on server");
        // The server counts what it holds of the enciphered copy: the header
        // and the padded blocks.
        const uint64_t whole = WholeOnServer(s);
        if (b == whole)
            return 0;
        const std::string name = remoteName + ".inc";
        if (!InitCipher())
            throw CFtpFailure("No cipher key for an enciphered upload");
        if (!m_ftp)
            throw CFtpBareFailure{"FTP disconnected"};
        UploadStart start;
        // A remote copy longer than the whole enciphered file is not ours to
        // extend: it starts over.
        const bool resumable = b > 7 && uint64_t{b} < whole;
        if (resumable) {
            VSM_LOG(LOG_LEVEL_VERBOSE, "Sending APPE");
            m_ftp->SendAPPE(name);
            remoteOpen = true;
            start.skip = b % kBlock;
            start.sent = int64_t{b} - kHeader - start.skip;
            start.bytesOnServer = b;
            if (!file->seek(start.sent))
                throw CFtpFailure("Couldn't position local file " + localPath);
            if (StatusCallback(DELIVERY_PROGRESS_ID, static_cast<int32_t>(start.sent), 0) !=
                VSM_OK) {
                // Cancelled before a byte went: ends as any unforeseen failure.
                MarkFailed();
                VSM_LOG(LOG_LEVEL_ERROR, "Generic exception caught in CFtpTxn::UploadFile");
                return VSM_E_UNKNOWN;
            }
            CProgressHandler::GetInstance()->ResetTaskTimer(DELIVERY_PROGRESS_ID);
        } else {
            VSM_LOG(LOG_LEVEL_VERBOSE, "Sending STOR");
            m_ftp->SendSTOR(name);
            remoteOpen = true;
            m_storeBegun = true;
            uint8_t header[kHeader] = {'E', 'N', 'C', 'R'};
            vsm::be::Put32(header + 4, s);
            SendWhole(header, sizeof header);
        }
        SendFilePieces(*file, s, start, true);
        // The enciphered bytes past the header, counted from the server's
        // block start.
        const uint64_t sent = (resumable ? uint64_t{b} - kHeader : 0) +
                              RoundUpToBlock(uint64_t{s} - static_cast<uint64_t>(start.sent));
        VSM_LOG(LOG_LEVEL_VERBOSE,
                "Remote file closed.  Totals:  BytesOnServer = " << b << ", sent = " << sent);
        const int32_t result =
            m_ftp ? m_ftp->CloseRemoteFile() : static_cast<int32_t>(VSM_E_UNKNOWN);
        if (result != 0) {
            m_attemptFailure = "the media server did not confirm an upload";
            MarkFailed();
        }
        return result;
    } catch (const CFtpFailure& failure) {
        return AbandonSend(failure.what(), remoteOpen);
    } catch (const CFtpBareFailure& failure) {
        return AbandonSend(failure.text, remoteOpen);
    } catch (...) {
        MarkFailed();
        VSM_LOG(LOG_LEVEL_ERROR, "Generic exception caught in CFtpTxn::UploadFile");
        return VSM_E_UNKNOWN;
    }
}

int32_t CDelivPostTxn::AbandonSend(const std::string& text, bool remoteOpen) {
    VSM_LOG(LOG_LEVEL_ERROR, "Aborting send: " << text);
    m_attemptFailure = text;
    if (IsCancelCalled()) {
        // The server keeps what arrived, for a later resume.
        if (remoteOpen && !IsDisconnected() && m_ftp)
            m_ftp->CloseRemoteFile();
        return VSM_S_TXN_CANCELLED;
    }
    MarkFailed();
    return VSM_E_FTP_TRANSACTION;
}

void CDelivPostTxn::DropMediaConnection() {
    if (!m_ftp)
        return;
    m_ftp->ForcefulDisconnect();
    std::lock_guard lock(m_connectionsMutex);
    m_ftp.reset();
}

int32_t CDelivPostTxn::StatusCallback(int32_t progressId, int32_t amount, int32_t kind) {
    CTxnHandler* handler = GetTxnHandler();
    auto* upload = handler ? dynamic_cast<CDelivPostTxn*>(handler->GetCurrentTxn()) : nullptr;
    if (amount != 0)
        CProgressHandler::GetInstance()->AddAggregateWork(progressId, amount, kind);
    const int64_t now = upload ? upload->Now() : 0;
    if (upload && s_loveOwner.exchange(upload->GetTxnNumber()) != upload->GetTxnNumber())
        s_nextLove = now + kLoveIntervalMs;
    if (upload && upload->m_ftp && now >= s_nextLove.load()) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Sending love to mediad");
        try {
            upload->m_ftp->SendLove();
        } catch (...) {
            VSM_LOG(LOG_LEVEL_ERROR, "Caught exception sending love to mediad..  Failing txn.");
            upload->MarkFailed();
        }
        s_nextLove = now + kLoveIntervalMs;
    }
    if (handler)
        handler->WaitWhilePaused();
    if (upload && upload->IsCancelCalled())
        return DELIVERY_CANCELLED;
    return VSM_OK;
}

void CDelivPostTxn::DoFailed(CResponse* response) {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivPostTxn::DoFailed");
    CMessageManager* manager = GetMessageManager();
    if (manager && !manager->IsServerResponding()) {
        LeaveOutcomeToReset();
        return;
    }
    const std::string reason = m_attemptFailure.empty() ? "no reason given" : m_attemptFailure;
    const bool silent = !m_madeProgress && m_silentAttempts + 1 >= kSilentAttemptsBeforeGivingUp;
    if (silent && m_failureText.empty())
        m_failureText = "The media server stopped answering (" + reason + ") after " +
                        std::to_string(kSilentAttemptsBeforeGivingUp) +
                        " attempts in a row; the delivery was not finished.";
    if (IsRetryable() && !silent && m_retries > 0 && !IsCancelCalled() && !IsDisconnected() &&
        m_script) {
        // Said while it happens: a retry may wait a whole reply time-out.
        CProgressHandler::GetInstance()->SetTaskStatus(
            DELIVERY_PROGRESS_ID, "Retrying (" + std::to_string(kRetries - m_retries + 1) + " of " +
                                      std::to_string(kRetries) + ") after: " + reason + ";");
        CProgressHandler::GetInstance()->SetTaskDone(DELIVERY_PROGRESS_ID, 0);
        CProgressHandler::GetInstance()->ResetTaskTimer(DELIVERY_PROGRESS_ID);
        VSM_LOG(LOG_LEVEL_INFO, "Adding a CDelivPostTxn with " << m_retries - 1 << " retries.");
        CDelivPostTxn* next = TakeOver(m_retries - 1);
        if (IServerCommunication* communication = ServerCommunication())
            communication->SetPostTxnNumber(next->GetTxnNumber());
        if (CTxnHandler* handler = GetTxnHandler())
            handler->QueueTxnFront(next);
        else
            delete next;
        return;
    }
    int32_t code = m_failureCode;
    std::string text = m_failureText;
    if (text.empty()) {
        code = VSM_E_UNKNOWN;
        text = "Delivery Failed.";
        if (response && !response->GetReason().empty())
            text = response->GetReason();
        // Only this side tells a send it can never go on.
        if (response && response->GetErrorCode() != 0 &&
            response->GetErrorCode() != DELIVERY_CANNOT_BE_SENT)
            code = response->GetErrorCode();
    }
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnPostComplete(code, text.c_str(), nullptr);
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    SetState(COMPLETE);
}

void CDelivPostTxn::DoPassed() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->IncrementPostCount();
    if (!m_script) {
        VSM_LOG(LOG_LEVEL_WARNING, "CDelivPostTxn::DoPassed has no spool to clean up..");
        return;
    }
    if (HasFailed()) {
        m_failureText = "Send delivery failed.";
        DoFailed(nullptr);
        return;
    }
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->OnPostComplete(0);
}

void CDelivPostTxn::DoCancel() {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnPostComplete(VSM_S_TXN_CANCELLED, "Delivery Cancelled.", nullptr);
}

void CDelivPostTxn::ReportProgress(int64_t, bool) {
    // Every piece is added to the delivery's task as it goes.
}

void CDelivPostTxn::OnUploadPiecesSent(size_t count) {
    // Bytes handed to the socket are no progress: a server that never reads
    // them holds none (the next attempt's listing says what it holds).
    // Counted as they go out, never ahead of what the server holds.
    CProgressHandler::GetInstance()->AddAggregateWork(
        DELIVERY_PROGRESS_ID, static_cast<int64_t>(count), WORK_KIND_NETWORK_DOWN);
}
