#pragma once

#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/FilesCodedAhead.h"
#include "transactions/FtpTxn.h"
#include "transactions/PostFileEntry.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeliveryScript;

// Sends a delivery to the media server. It asks the collaboration server for
// a ticket and for what the media server already holds, then, on the
// transaction handler thread, stores each file of the script into the spool
// as a delivery object, sends every file whose data travels on its own, the
// progress-weights file and finally the spool, each enciphered with the
// delivery's key and resumed where an earlier attempt stopped; a
// post-complete request closes the upload.
//
// A failed attempt is replaced by a new transaction that takes over the
// script (up to kRetries times); the script and spool stay on disk whenever a
// transaction ends, so a later run can resume the send.
class CDelivPostTxn : public CFtpTxn {
public:
    static constexpr int32_t kRetries = 20;
    // Source files may grow by this much in all before the send fails.
    static constexpr int64_t kMaxSizeChange = DELIVERY_MAX_SIZE_CHANGE;
    static constexpr const char* kWeightsName = "ilikethedevil";
    static constexpr uint32_t kSpoolPlaceholderSize = 99999999;
    // Attempts in a row that get no byte to the media server before the
    // send gives up: a server that accepts and then says nothing holds it
    // for at most this many of its reply time-outs.
    static constexpr int32_t kSilentAttemptsBeforeGivingUp = 3;
    // Unanswered commits a send takes before it fails.
    static constexpr int32_t kMostUnansweredCommits = 2;
    static constexpr const char* kCommitUnansweredText =
        "No answer to the commit came from the server";
    static constexpr const char* kPostUnansweredText =
        "No answer to the upload's request came from the server";

    // One file to send; entry 0 is the spool.
    struct UploadEntry {
        // The spool's file name, or the digest text of a file's path.
        std::string remoteName;
        // Bytes of the local file to send.
        uint32_t size = 0;
        // What the media server holds of the remote file, header included.
        uint32_t bytesOnServer = 0;
    };

    // Takes the script. The delivery id keys the cipher of the sent files;
    // sourcePath is the file or folder the user chose to send.
    CDelivPostTxn(std::unique_ptr<CDeliveryScript> script, uint64_t deliveryId,
                  const std::string& sourcePath);
    ~CDelivPostTxn() override;

    int GetTimeoutSeconds() override;
    CServerTxn* GetTxnToRequeue() override;

    // The progress callback of every delivery object it stores; also called
    // for the post messages' file entries in send mode. DELIVERY_CANCELLED
    // once the transaction is cancelled, else VSM_OK.
    [[nodiscard]] static int32_t StatusCallback(int32_t progressId, int32_t amount, int32_t kind);

    // One enciphered transfer of a local file under remoteName + ".inc":
    // resumed after the last whole block the server holds. 0 or a failure;
    // a failure too, before anything goes, when the file's size is no longer
    // listedSize, the size the post lists for it.
    int32_t SendFile(const std::string& localPath, const std::string& remoteName,
                     uint32_t listedSize, uint32_t bytesOnServer);

    // What the media server holds of a file of size bytes sent whole: the
    // header and the padded enciphered blocks.
    static uint64_t WholeOnServer(uint32_t size);

    const std::vector<UploadEntry>& GetUploadList() const { return m_uploads; }
    int64_t GetSizeChangeTotal() const { return m_sizeChangeTotal; }
    // Why the upload failed, when a step named it, and the code it reports.
    const std::string& GetFailureText() const { return m_failureText; }
    int32_t GetFailureCode() const { return m_failureCode; }

protected:
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override;
    void OnResponse(CResponse* response) override;
    void ReportProgress(int64_t bytes, bool restartEstimate) override;
    void OnUploadPiecesSent(size_t count) override;
    bool GetDeliveryKey(std::array<uint8_t, 8>& key) override;
    // The commit went unanswered: asked once more by a replacement, then the
    // send fails; it is never reported done without the server's answer.
    CServerTxn* OnLastAnswerMissing() override;
    // The post's request unanswered twice fails the send, saying so.
    bool EndsWhenTicketUnanswered() const override { return true; }
    void TellTicketUnanswered() override;
    // Only the ticket's answer, then only the commit's: a success of another
    // kind is not the server taking the delivery.
    bool IsAwaitedAnswer(const CResponse& response) const override;

private:
    void ProcessFiles();
    // The upload entry of a file by its remote name; null when none.
    UploadEntry* FindUpload(const std::string& remoteName);
    // Writes and sends the progress-weights file.
    void SendWeights(int64_t zlibSavings, int64_t losslessSavings, int64_t extraWork);
    // A replacement that takes over the script.
    CDelivPostTxn* TakeOver(int32_t retries);
    void FlagFailure(bool retry);
    // Adds a stored file's change of size since it was catalogued; past the
    // allowance the send fails, saying the source changed (true).
    bool GrewPastAllowance(int64_t change);
    // Fails the send for a work file not written (code): a full disk said
    // as such.
    void FailForDisk(int32_t code);
    // A source file grew past what a delivery carries: the send can never
    // go on, says why, and is given up.
    void FailPastLargestFile(const std::string& path, uint64_t size);
    // A transfer that threw: cancelled, or failed with retry.
    int32_t AbandonSend(const std::string& text, bool remoteOpen);
    // Closes a failed attempt's media-server connection without a goodbye,
    // leaving the transaction free to retry.
    void DropMediaConnection();

    // The upload list as the post requests read it; kept while they live.
    void FillPostFiles();

    std::unique_ptr<CDeliveryScript> m_script;
    const uint64_t m_deliveryId;
    const std::string m_sourcePath;
    std::vector<UploadEntry> m_uploads;
    // The catalogue's small files not yet done, as the start found them:
    // coded ahead by workers while the files before them are written.
    std::vector<vsm::delivery::FilesCodedAhead::Planned> m_codeAhead;
    PostFileList m_postFiles;
    std::string m_failureText;
    // What DoFailed reports with the failure text.
    int32_t m_failureCode = VSM_E_UNKNOWN;
    int64_t m_sizeChangeTotal = 0;
    // Why this attempt failed, for the retry's line; empty when unknown.
    std::string m_attemptFailure;
    // Files this attempt stored whole on the media server.
    bool m_madeProgress = false;
    // Bytes the media server held of this send's files when the attempt
    // before this one began, and when this one began.
    int64_t m_serverBytesBefore = 0;
    int64_t m_serverBytesAtStart = 0;
    // Attempts before this one, in a row, that got nothing there.
    int32_t m_silentAttempts = 0;
    // Commits of this send that went unanswered, kept across replacements.
    int32_t m_unansweredCommits = 0;
    // Part of the spool was written anew since the media server last began
    // storing it from its start: what it holds of it may be of the old spool.
    // Kept across replacements.
    bool m_spoolRewritten = false;
    // The media server took the last SendFile's store from the start: its
    // copy is begun anew, whatever came of the transfer.
    bool m_storeBegun = false;
};
