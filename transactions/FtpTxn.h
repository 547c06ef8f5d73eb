#pragma once

#include "foundation/SyncEvent.h"
#include "persistence/Blowfish.h"
#include "transactions/ClockCadence.h"
#include "transactions/ServerTxn.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CCacheMirrorConnection;
class CMediaTicketResponse;
class IFtpWrapper;
namespace vsm {
class BufferedFile;
}

// The base of every transaction that moves files between the local disk and
// the media server (posts, downloads, deliveries). It holds the media-server
// client, one 64 KiB transfer buffer and a 256 KiB run for downloads, the
// Blowfish key of enciphered transfers, the failure flags, and the transfer
// routines. A subclass gets a ticket from the collaboration server, fills
// m_host, m_port and m_ticket, calls Connect, one routine per file, then
// Disconnect or ForceDisconnect.
//
// Sizes and offsets are 64-bit. An enciphered file keeps its plain length in
// a 32-bit header, so a plain file of 4 GiB or more is never enciphered.
class CFtpTxn : public CServerTxn {
public:
    static constexpr size_t kBufferSize = 65536;
    // A download reads the data connection in runs of up to this many bytes.
    static constexpr size_t kReceiveRunSize = 256 * 1024;
    // Due-time spacing on the steady clock, in milliseconds.
    static constexpr int64_t kProgressIntervalMs = 200;
    static constexpr int64_t kPauseCheckIntervalMs = 67;
    static constexpr int64_t kLoveIntervalMs = 60000;
    // How often a paused transfer looks whether it may go on or must stop.
    static constexpr int64_t kPausePollMs = 20;
    // The receive-delivery mode feeds the delivery's aggregate task.
    static constexpr int32_t kDeliveryAggregateTask = -4;
    // Work files take at most this many trailing characters of the remote name.
    static constexpr size_t kWorkNameLength = 31;

    explicit CFtpTxn(bool useMirror);
    ~CFtpTxn() override;

    void SendRequest() override;
    bool ProcessResponse(CResponse* response) override;
    bool Cancel() override;
    CServerTxn* Reset() override;
    // The ticket's request unanswered at its time-out: asked once more; a
    // transaction that ends on the second silence (EndsWhenTicketUnanswered)
    // ends there, told.
    bool EndUnanswered() override;
    // A flushed transfer reports its cancel unless it was cancelled already.
    void Abandon() override;

    // 0, or 0x84140103 when the media server could not be reached or refused.
    int32_t Connect();
    void Disconnect();
    void ForceDisconnect();
    // Keys m_cipher for this transaction's session or delivery; false (and
    // nothing keyed) when there is no usable key.
    bool InitCipher();
    void SetRetries(int32_t retries) { m_retries = retries; }

    // The media-server upload: bytesOnServer is what the server holds of an
    // interrupted upload under the name + ".inc" (with resume).
    int32_t UploadFile(const std::string& localPath, const std::string& remoteName,
                       int64_t bytesOnServer, bool resume, bool encipher);
    // The media-server download: remoteSize is the stored size (with the
    // 8-byte header when enciphered). A resumable download goes through
    // workPath, by default a file named after the remote one beside
    // localPath.
    int32_t DownloadFile(const std::string& remoteName, const std::string& localPath,
                         int64_t remoteSize, bool resumable, bool decipher,
                         const std::string& workPath = std::string());

    // The cache-mirror upload: a temporary copy named remote name + "." + the
    // user's name, renamed once complete.
    int32_t UploadToMirror(const std::string& localPath, const std::string& remoteName);
    // The cache-mirror download, through the media work file: false when the
    // mirror cannot serve the file whole, so that the media server does.
    bool DownloadFromMirror(const std::string& remoteName, const std::string& localPath,
                            int64_t remoteSize);
    // Reports a mirror failure and tries again until the mirror answers, the
    // user gives mirroring up, the transaction is cancelled or disconnected,
    // or three tries in a row failed.
    void RetryCacheMirror(int32_t code);
    bool IsMirrorOpen() const { return m_mirror != nullptr; }

    bool HasFailed() const { return m_failed.load(); }
    bool IsRetryable() const { return m_retryable.load(); }
    // Why a download could not keep what it received: 0x88140123 when the
    // disk is full (ENOSPC, EDQUOT), 0x8804010E for any other local write
    // failure, 0 when every local write succeeded.
    int32_t GetLocalWriteFailure() const;
    // True when that failure was a folder or disk that refuses writing
    // (read-only, or not the user's to write).
    bool IsLocalWriteRefused() const;
    // The folder of the file that could not be written; empty when none.
    std::string GetLocalWriteFolder() const;
    virtual bool IsAborted();
    // True when the response is of the type the present step waits for: a
    // late answer to an earlier step (sent again after a failover) must not
    // be taken for this one's.
    virtual bool IsAwaitedAnswer(const CResponse& /*response*/) const { return true; }
    // IsAwaitedAnswer of a transaction that asks for a ticket (answered with
    // ticketType) and, after the transfers, for its completion.
    bool IsAnswerOfThisStep(const CResponse& response, int32_t ticketType,
                            int32_t completionType) const;

    // The work file of a resumable download: the local path's folder and the
    // last 31 characters of the remote name made safe; empty when nothing
    // usable is left.
    static std::string WorkFilePath(const std::string& localPath, const std::string& remoteName);
    // The same for media, whose work file lies in the cache: named as the
    // cache's part files, so that one a killed program left is cleared.
    static std::string MediaWorkFilePath(const std::string& localPath,
                                         const std::string& remoteName);

protected:
    // Holds the transfer while the handler is paused; ends at once when the
    // transaction is cancelled, reset or fails.
    virtual void WaitWhilePaused();
    virtual void ReportProgress(int64_t bytes, bool restartEstimate) = 0;
    virtual void OnUploadProgress(int64_t /*bytes*/, bool /*restartEstimate*/) {}
    virtual void OnDownloadProgress(int64_t /*bytes*/, bool /*restartEstimate*/) {}
    // Bytes of a received delivery that arrived, or were found from an
    // earlier attempt, for the delivery's bar.
    virtual void CountReceivedBytes(int64_t bytes);
    // The delivery's 8-byte key in the delivery modes; false without one. The
    // delivery transactions provide it.
    virtual bool GetDeliveryKey(std::array<uint8_t, 8>& /*key*/) { return false; }
    // The media-server client; tests hand in another.
    virtual IFtpWrapper* CreateClient();
    // Gives the mirror up for this transaction; the media server serves.
    void DropMirror();
    // Tells the user, in the log and the transfer's status, that the mirror
    // failed and the media server serves instead.
    void TellMirrorGivenUp(const std::string& failure);
    // Asks the user about the mirror lost mid-download, once.
    void TellUserMirrorLost();
    // Removes a copy cut short from the mirror, over a connection of its own
    // (the transfer's is out of step after the cut); logged when it cannot.
    void RemoveMirrorCopy(const std::string& name);

    // Where an upload's pieces start: the file's offset, the stored bytes of
    // its first block that the server holds already (an enciphered resume
    // sends from a block start), and the stored bytes the server kept.
    struct UploadStart {
        int64_t sent = 0;
        int64_t skip = 0;
        int64_t bytesOnServer = 0;
    };
    // The piece loop of every media-server upload: the file of size bytes
    // from start.sent, sent 64 KiB chunk by chunk in pieces of the
    // preference's size. Enciphered (padded to whole blocks), the file is
    // read ahead in runs of a few chunks that the cipher's workers encipher
    // while the oldest goes out. Consecutive pieces go out in one send; a
    // cancel, a pause, a keep-alive and a progress report act after any
    // piece, once what was gathered has gone out. Raises CFtpFailure.
    void SendFilePieces(vsm::BufferedFile& file, int64_t size, const UploadStart& start,
                        bool enciphered);
    // Sends bytes whole on the data connection; raises CFtpBareFailure once
    // the client is gone.
    void SendWhole(const uint8_t* bytes, size_t count);
    // The due times of an upload's progress, pause checks and keep-alives,
    // from now.
    void StartUploadClocks();
    // After every send of the piece loop, with the bytes that went out.
    virtual void OnUploadPiecesSent(size_t /*count*/) {}

    // The clock of due times: the steady clock unless a test sets another.
    int64_t Now() const;
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    // A retry keeps the clock of the attempt it replaces.
    void PassClockTo(CFtpTxn& next) const { next.m_clock = m_clock; }
    // Why this attempt failed, for the user: the connection's or the upload's
    // failure; empty when neither said.
    std::string AttemptFailure() const;
    // A remote name as a log line may show it: a name holding the ticket shows
    // its first 4 characters and "...".
    std::string LoggableName(const std::string& remoteName) const;
    void MarkFailed();
    // A local file could not be written (error is errno): the transaction
    // fails, and no retry is made, since another attempt meets the same disk.
    void MarkLocalWriteFailed(const std::string& path, int error);
    // After a transfer: when the link went meanwhile, the transaction ends
    // without an answer, failed unless cancelled, and its waiter is released
    // (true).
    bool EndIfDisconnected();
    // The collaboration server's first answer, `ticket` when it is of the
    // kind the transaction asked for: takes the media server's address and
    // ticket (true). Another answer, or one at another stage, ends the
    // transaction (false).
    bool TakeTicket(CResponse* response, const CMediaTicketResponse* ticket);
    // From Reset: every transfer went well and the last request went out,
    // but its answer never came. Returns what to queue instead (null for
    // nothing). A transaction whose last request commits what it sent
    // overrides this: without the answer it is never passed.
    virtual CServerTxn* OnLastAnswerMissing();
    // Whether the ticket's request, unanswered twice, ends the transaction
    // (told by TellTicketUnanswered); by default it is asked again.
    virtual bool EndsWhenTicketUnanswered() const { return false; }
    virtual void TellTicketUnanswered() {}
    // Wakes the waits of both connections; safe from any thread.
    void CancelTransfers();
    // A cancel's end: told, its transfers woken, the handler told.
    void EndCancelled();
    bool IsTransferHandlerPaused() const;
    // The progress task of the transfer: its amount done, and its end.
    void ShowTaskDone(int64_t done, bool restartEstimate);
    void RemoveProgressTask();
    // Ends the transaction on the handler thread: `end` sets the state and
    // tells the outcome, unless a reset has taken the transaction away (false
    // then). A reset meanwhile waits for it, and leaves a told outcome alone.
    bool EndOnHandlerThread(const std::function<void()>& end);
    // From DoFailed: the server's silence leaves the failure undecided; no
    // outcome is told, and the reset that follows the lost link queues the
    // transaction again.
    void LeaveOutcomeToReset();

    std::vector<std::pair<std::string, bool>> m_results;
    std::string m_host;
    std::string m_ticket;
    uint16_t m_port = 0;
    // Only the handler thread makes or drops the connections; a cancel from
    // another thread wakes them under the lock, so it never reaches one that
    // is being dropped.
    std::mutex m_connectionsMutex;
    // Why the last Connect failed; empty while none did.
    std::string m_connectFailure;
    // Why the last media-server upload failed; empty while none did.
    std::string m_uploadFailure;
    // Why the last media-server download failed, for a retry to say; empty
    // while none did.
    std::string m_transferFailure;
    std::unique_ptr<IFtpWrapper> m_ftp;
    std::unique_ptr<CCacheMirrorConnection> m_mirror;
    int64_t m_nextProgress = 0;
    int64_t m_nextPauseCheck = 0;
    int64_t m_nextLove = 0;
    CClockCadence m_clockLooks;
    int32_t m_progressTask = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    std::unique_ptr<uint8_t[]> m_receiveRun;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_retryable{false};
    std::atomic<int> m_localWriteError{0};
    std::string m_localWriteFolder;
    int32_t m_retries = 0;
    // Asks of the ticket that met the time-out.
    int32_t m_unansweredTicketAsks = 0;
    // Shared with a Reset waiting on it, so the destructor can wake it.
    std::shared_ptr<CSyncEvent> m_doneEvent;
    bool m_useMirror = false;
    bool m_encrypted = false;
    // A file asked for deciphered but stored without its "ENCR" header comes
    // as plain bytes, unless this is cleared: what a delivery unpacks must
    // come under the delivery's key.
    bool m_plainFallback = true;
    std::vector<std::string> m_mirrorLocalPaths;
    std::vector<std::string> m_mirrorRemoteNames;
    CBlowfish m_cipher;
    bool m_cipherKeyed = false;

private:
    struct GatheredPieces;
    struct DownloadStart;
    void EnsureBuffer();
    void Due(int64_t& due, int64_t interval) { due = Now() + interval; }
    // The media-server client; raises CFtpBareFailure once it is gone.
    IFtpWrapper& ConnectedClient();
    // Reads exactly count bytes of the data connection; fewer at its end.
    size_t ReceiveUpTo(uint8_t* bytes, size_t count);
    size_t ReadUploadChunk(vsm::BufferedFile& file, uint8_t* buffer, size_t room, int64_t offset,
                           int64_t size, bool enciphered, int64_t sent);
    void SendChunkPieces(const uint8_t* chunk, size_t length, size_t skip, int64_t at,
                         int64_t movedBefore, size_t pieceSize);
    // Sends what was gathered: a run of consecutive pieces, in one send.
    void SendGathered(GatheredPieces& gathered);
    // The cancel, pause, keep-alive and progress checks after each piece; the
    // gathered pieces go out before any of them acts.
    void AfterUploadPiece(int64_t movedSoFar, GatheredPieces& gathered);
    // After a media-server piece: true when the cadence says the clock is to be
    // looked at; now is then its time.
    bool TakeClockLook(int64_t& now);
    // A keep-alive on the control connection when one is due.
    void SendLoveIfDue(int64_t now);
    // True (and the next due time set) when a progress report is due.
    bool TakeProgressDue(int64_t now);
    // The pause and cancel checks of the cache-mirror loops; report runs when
    // a progress report is due.
    void MirrorPauseCheck(const std::function<void()>& report);
    // The first step of the media-server upload: open the remote file where
    // the server's copy lets it go on.
    UploadStart StartUpload(const std::string& remoteName, int64_t storedSize,
                            int64_t bytesOnServer, bool resume, bool enciphered);
    // The steps of the media-server download: open the data connection where
    // the work file lets it go on, receive the rest into the work file, then
    // give the work file its name once the server confirms the end.
    DownloadStart StartDownload(const std::string& remoteName,
                                std::unique_ptr<vsm::BufferedFile>& work,
                                const std::string& workPath, int64_t present, int64_t storedSize,
                                bool resumable, bool decipher);
    void ReceiveToWorkFile(vsm::BufferedFile& work, const std::string& workPath,
                           DownloadStart& start, bool receiveDelivery);
    int32_t FinishWorkFile(std::unique_ptr<vsm::BufferedFile>& work, const std::string& workPath,
                           const std::string& localPath, bool resumable);

    std::function<int64_t()> m_clock;
    // The transaction ends once, with one outcome: either the handler thread
    // ends it (the server's last answer, or a request that cannot go out) or
    // a reset takes it away and decides; whoever comes second leaves it.
    // Recursive: the outcome told under it may reset the transaction.
    std::recursive_mutex m_endMutex;
    bool m_endedByHandler = false;
    bool m_takenByReset = false;
    std::atomic<bool> m_outcomeLeftToReset{false};
    // A start and a cancel meet under this lock: a cancel that finds the
    // start running leaves its report to the start's end.
    std::mutex m_startMutex;
    bool m_starting = false;       // under m_startMutex
    bool m_cancelDeferred = false; // under m_startMutex
};
