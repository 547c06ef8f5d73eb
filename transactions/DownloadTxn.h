#pragma once

#include "foundation/ErrorCodes.h"
#include "transactions/DataNotificationList.h"
#include "transactions/DownloadObject.h"
#include "transactions/DownloadResponse.h"
#include "transactions/FtpTxn.h"
#include "transactions/TransferFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSpoolFile;

// Brings session data from the media server to this computer, in one of three
// modes:
//  - WHOLE_SESSION: everything of the joined session, as one spool file;
//  - CHANGES: the objects another user's post announced, as one spool file
//    that also lists the announced deletions and media;
//  - MEDIA: media files the services library asked for, each written where
//    the library wants it.
// It asks the server for a ticket and a file list (request 46), fetches the
// files (media from the session's cache mirror when it holds them), tells the
// server which arrived (request 47) and hands the result to the facade.
//
// Every download that announced its start also announces its end, once, also
// when it fails, is cancelled, or its replacement is thrown away. A transfer
// that can be retried is replaced by a new transaction at the front of the
// queue; the replacement takes over what is left and the announcements.
class CDownloadTxn : public CFtpTxn {
public:
    enum Mode : int32_t { WHOLE_SESSION = 0, CHANGES = 1, MEDIA = 2 };

    // A media file that could not be fetched, and the end of a media download
    // that did not fetch everything.
    static constexpr VsmErrorType kMediaDownloadFailed = VsmCode(0x88040118);
    // A whole-session or changes download that failed or was cancelled.
    static constexpr VsmErrorType kSessionDownloadFailed = VsmCode(0x88040119);
    static constexpr const char* kTicketUnansweredText =
        "No answer to the download's request came from the server";

    // What a delivery being received provides: where its download spool goes
    // and the 8-byte key of its files. Installed by the delivery side.
    struct DeliveryHook {
        std::function<std::string()> downloadSpoolName;
        std::function<bool(std::array<uint8_t, 8>&)> key;
    };
    static void SetDeliveryHook(DeliveryHook hook);
    // The library that asked for media let this program go (it dropped it,
    // or went): nobody takes the media any more, so a media transfer that
    // ends unfinished removes the part it was receiving into rather than
    // keep it to go on from.
    static void LetGoOfHostMedia(bool letGo);

    // The whole session.
    CDownloadTxn();
    // The changes a post notification announced.
    explicit CDownloadTxn(const DataNotificationList& changes);
    // Media files.
    CDownloadTxn(const std::vector<CDownloadObject>& objects, bool encrypted, bool useMirror);
    ~CDownloadTxn() override;

    // True while further media requests may join: a media download that has
    // not started. One that started has sent its list already.
    bool CanAddObjects() const;
    void AddObject(const CDownloadObject& object);

    int32_t GetMode() const { return m_mode; }
    int GetTimeoutSeconds() override;
    CServerTxn* GetTxnToRequeue() override;
    CServerTxn* Reset() override;

protected:
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void DoPassed() override;
    void DoCancel() override;
    void OnResponse(CResponse* response) override;
    bool IsAwaitedAnswer(const CResponse& response) const override;
    void ReportProgress(int64_t bytes, bool restartEstimate) override;
    void OnDownloadProgress(int64_t bytes, bool restartEstimate) override;
    void OnUploadProgress(int64_t bytes, bool restartEstimate) override;
    bool GetDeliveryKey(std::array<uint8_t, 8>& key) override;
    bool EndsWhenTicketUnanswered() const override { return true; }
    void TellTicketUnanswered() override;

private:
    explicit CDownloadTxn(int32_t mode, bool useMirror);
    // A transaction of the same mode for what is left, owning the
    // announcements from now on.
    CDownloadTxn* MakeReplacement();
    void DownloadAll();
    void DownloadSessionSpool();
    void DownloadMedia();
    void OfferToMirror();
    // Every media object still waiting, taken out of the list.
    std::vector<CDownloadObject> TakeRemainingObjects();
    // Takes a fetched object out of those still to report; false when a
    // failure report or a replacement took it first.
    bool TakeFetchedObject(const CDownloadObject& object);
    // The outcome when nothing more will be tried; reason goes with each
    // media file that a local write did not fail.
    void ReportFailure(const std::string& reason = std::string());
    void FireStart();
    void FireEnd();
    // The spool handed to the facade: the downloaded one, or a new one, with
    // the announced deletions and media appended. Null when it cannot be made.
    CSpoolFile* FinishResultSpool();

    const int32_t m_mode;
    std::unique_ptr<CSpoolFile> m_resultSpool;
    DataNotificationList m_requestObjects;
    DataNotificationList m_changes;
    // What the last request 46 carries; the request takes the fetched objects
    // out of it, so the transaction keeps its own list whole for a resend.
    DataNotificationList m_sentObjects;
    std::vector<CDownloadResponse::File> m_files;
    // The ticket's answer came in parts and the rest is still to come:
    // nothing is fetched before it is whole.
    std::atomic<bool> m_ticketPartsToCome{false};
    TransferFileList m_completed;
    int64_t m_bytesTotal = 0;
    int64_t m_bytesDone = 0;
    int64_t m_mirrorUploadCount = 0;
    int64_t m_mirrorBytes = 0;
    int64_t m_mirrorUploadBytes = 0;

    // Guards the media objects and the cancel's hand-over: the list is read by
    // a cancel from another thread, and changed only by the handler thread or
    // while no transfer runs.
    mutable std::mutex m_mutex;
    std::vector<CDownloadObject> m_objects;
    bool m_transferring = false;
    bool m_cancelReportDue = false;
    bool m_failureReported = false;

    std::atomic<bool> m_startFired{false};
    bool m_endFired = false;
    // A replacement took over the announcements.
    std::atomic<bool> m_handedOver{false};
};
