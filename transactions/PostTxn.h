#pragma once

#include "transactions/FtpTxn.h"
#include "transactions/PostFileEntry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CPostSpool;

// Publishes the local user's changes to the session: asks the server for a
// media-server ticket (request 44), uploads the change spool under the
// ticket's name and every media file of the media spool under its id's 32
// hexadecimal characters, asks the server to commit (request 45) and reports
// the server's answer through the facade's FireOnPostComplete.
//
// The post spool has one owner at a time: this transaction, then the retry or
// the copy that replaces it. It is freed with its owner once the outcome is
// reported; its files are the library's and are kept.
//
// Once the commit is asked for after uploads that neither failed nor were
// cancelled, only the server's answer ends the post: a cancel is refused, and
// a time-out sends request 45 again under the same number and ticket.
class CPostTxn : public CFtpTxn {
public:
    // The name of the change spool's entry until the server names a ticket.
    static constexpr const char* kUnknownName = "Unknown at this time";
    static constexpr const char* kGenericFailureText = "Generic post failure";
    static constexpr const char* kCancelledText = "Cancelled";
    static constexpr const char* kConnectionLostText = "The connection to the server was lost";
    // The media spool cannot be read to its end; the code is the reader's.
    static constexpr const char* kUnreadableSpoolText = "The media spool cannot be read";
    // Ended after the commit request went out and before its answer came:
    // the server may hold the commit or not.
    static constexpr const char* kCommitUnansweredText =
        "No answer to the commit came from the server";
    // The ticket's request went unanswered twice.
    static constexpr const char* kTicketUnansweredText =
        "No answer to the post's request came from the server";
    // Asks of the commit, each met by silence, before the post ends.
    static constexpr int32_t kMostUnansweredCommits = 2;
    // A failed attempt is tried again after this pause, so that a media
    // server that is briefly away or full is not asked again at once.
    static constexpr int64_t kRetryPauseMs = 2000;

    CPostTxn(std::unique_ptr<CPostSpool> spool, bool encrypted, const std::string& text,
             bool useMirror);
    ~CPostTxn() override;

    // The text the post was made with, handed on to its retries.
    const std::string& GetText() const { return m_text; }

    int GetTimeoutSeconds() override;
    CServerTxn* GetTxnToRequeue() override;
    CServerTxn* Reset() override;
    bool Cancel() override;
    // The commit unanswered at its time-out is asked again once, then the
    // post fails; the ticket's request likewise.
    bool EndUnanswered() override;

protected:
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override;
    void OnResponse(CResponse* response) override;
    bool IsAwaitedAnswer(const CResponse& response) const override;
    void ReportProgress(int64_t bytes, bool restartEstimate) override;
    bool EndsWhenTicketUnanswered() const override { return true; }
    void TellTicketUnanswered() override;
    void OnUploadProgress(int64_t bytes, bool restartEstimate) override {
        ReportProgress(bytes, restartEstimate);
    }

private:
    // True when every file is on the server.
    bool UploadAll();
    std::unique_ptr<CRequest> CommitRequest();
    // Sends request 45 with m_commitMutex held, so that a reset or a cancel
    // sees it either not sent or sent whole.
    void SendCommitLocked();
    // A post that takes over this one's spool and mirror bytes; null when the
    // outcome was reported meanwhile (a cancel from another thread).
    std::unique_ptr<CPostTxn> TakeOver();
    // Reports the outcome once, whichever thread gets there first.
    void ReportOutcome(int32_t code, const std::string& text);
    // A retry waits out its pause on the transaction's clock; false when it
    // was cancelled or cut off meanwhile.
    bool PauseBeforeRetry();

    std::unique_ptr<CPostSpool> m_spool;
    PostFileList m_files;
    int64_t m_bytesDone = 0;
    int64_t m_bytesTotal = 0;
    int64_t m_mirrorBytes = 0;
    // The media spool reader's code for a record it could not read; 0 when
    // the spool read whole.
    int32_t m_spoolError = 0;
    // The ticket's answer came in parts and the rest is still to come:
    // nothing is sent before it is whole.
    std::atomic<bool> m_ticketPartsToCome{false};
    std::string m_text;
    // Guards the hand-over of the spool against an outcome reported from
    // another thread.
    std::mutex m_outcomeMutex;
    bool m_outcomeReported = false;
    // Decides between a cancel and the commit request, whichever comes first.
    std::mutex m_commitMutex;
    std::atomic<bool> m_commitRequested{false};
    // A request 45 that asked for the commit went out: from then on an end
    // without its answer leaves the outcome unknown, never cancelled.
    std::atomic<bool> m_commitSent{false};
    // Queued again after the commit's answer did not come: request 45 alone.
    std::atomic<bool> m_resendCommit{false};
    // Commits asked that met the time-out.
    int32_t m_unansweredCommits = 0;
    // Attempts before this one; a retry pauses until m_retryDue (set when
    // its pause begins).
    int32_t m_attempt = 0;
    int64_t m_retryDue = 0;
};
