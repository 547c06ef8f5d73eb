#pragma once

#include "delivery/transactions/MediaWaitNotice.h"
#include "transactions/FtpTxn.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// What the two downloads of a received delivery share: the download request
// for a media-server ticket, the transfers inside one step, the
// download-complete request, and the replacement of a failed attempt (up to
// the ftp_retries preference) before the failure is reported.
class CDelivFetchTxn : public CFtpTxn {
public:
    // What a download that cannot go on reports.
    static constexpr int32_t kDownloadFailed = static_cast<int32_t>(0x88040119);

    // How long a wait on the media server with nothing arriving goes
    // unsaid; tests shorten it.
    static void SetWaitNoticeInterval(std::chrono::milliseconds interval);

protected:
    // The delivery id keys the cipher of the fetched files.
    explicit CDelivFetchTxn(uint64_t deliveryId);

    // The request for a ticket.
    virtual std::unique_ptr<CRequest> MakeTicketRequest() = 0;
    // The transfers, connected to the media server.
    virtual void DownloadFiles() = 0;
    // A fresh attempt of the same kind, which takes over what this one owns.
    virtual CDelivFetchTxn* MakeReplacement() = 0;
    // What the transfers fetch, as a retry names it ("the spool").
    virtual const char* WhatIsFetched() const = 0;
    // What a retry on the same bar takes over from this attempt besides the
    // bytes it counted.
    virtual void HandOnBar(CDelivFetchTxn& /*next*/) const {}

    // A success of neither the ticket's kind nor the completion's is not the
    // server's answer: nothing was fetched or confirmed, and the fetch fails,
    // saying the answer cannot be read. One of the other step's kind (an
    // answer repeated late) is left alone.
    bool ProcessResponse(CResponse* response) override;
    bool IsAwaitedAnswer(const CResponse& response) const override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    void OnResponse(CResponse* response) override;
    void ReportProgress(int64_t bytes, bool restartEstimate) override;
    // A retry walks again what an earlier attempt counted: only what passes
    // the bytes the earlier attempts counted moves the bar.
    void CountReceivedBytes(int64_t bytes) override;
    bool GetDeliveryKey(std::array<uint8_t, 8>& key) override;
    CServerTxn* GetTxnToRequeue() override;
    // The download's request unanswered twice fails the fetch.
    bool EndsWhenTicketUnanswered() const override { return true; }
    void TellTicketUnanswered() override;
    // The completion unanswered: the server never confirmed what came, and
    // the fetch fails rather than being reported done.
    CServerTxn* OnLastAnswerMissing() override;

    // Whether bytes of downloads stay within what a delivery announced at
    // announcedSize may take: that size and the growth a send allows its
    // files.
    static bool FitsAnnouncedSize(int64_t bytes, int64_t announcedSize);

    // What the transfers now wait for from the media server ("the spool"),
    // said while nothing arrives.
    void Awaiting(const std::string& what);

    // A failure no retry mends (a hostile or empty listing); reported with
    // code.
    void Refuse(int32_t code = kDownloadFailed);
    // Tells the download's failure once: a cancel after the reported
    // failure (the log-off that follows it) adds no second, vaguer report.
    void ReportDownloadFailed(int32_t code);

    const uint64_t m_deliveryId;

private:
    // The retry after a failed attempt, on the same bar: told what this one
    // and the earlier ones counted.
    CDelivFetchTxn* NextAttempt();

    // Bytes the earlier attempts put on this bar, and this attempt's count.
    int64_t m_countedBefore = 0;
    int64_t m_counted = 0;
    std::atomic<bool> m_failureReported{false};
    // Why this attempt failed, for its retry to say.
    std::string m_attemptFailure;
    std::atomic<int32_t> m_refusal{0};
    // Says the waits of the transfers; set while they run.
    MediaWaitNotice* m_waitNotice = nullptr;
};
