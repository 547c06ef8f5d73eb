/*
 * Fetches a delivery's spool, the first file the media server lists, preceded by a small weights
 * file that only shapes the progress bar. OnResponse saves the listing from the ticket answer, and
 * the base class then connects and calls DownloadFiles. That method checks the listed size, reuses
 * a spool already complete on disk, or downloads it through a partial file. DoPassed reports the
 * spool to the host. Two flags for the weights pass to a retry on the same bar, so they are
 * applied to it once.
 */
#include "delivery/transactions/DelivGetSpoolTxn.h"

#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/DownloadFolder.h"
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "foundation/BigEndian.h"
#include "foundation/LogScope.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"
#include "progress/ProgressHandler.h"
#include "transactions/DownloadRequest.h"
#include "transactions/DownloadResponse.h"
#include "transport/IServerCommunication.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iomanip>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kWeightsName = "ilikethedevil";
// Three 64-bit numbers and one 32-bit number: 3 * 8 + 4 = 28 bytes, read at offsets 0, 8, 16 and
// 24.
constexpr int64_t kWeightsSize = 28;

int64_t RoundUpToBlock(int64_t size) {
    return (size + 7) / 8 * 8;
}

int64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

CProgressHandler& Progress() {
    return *CProgressHandler::GetInstance();
}

} // namespace

// Splits the work into fractions of total: with total 1000, savings of 200 and 300 give zlib 0.2,
// lossless 0.3 and network 0.5. When total is zero or negative it returns false and leaves the
// outputs untouched.
bool CDelivGetSpoolTxn::WorkShares(int64_t zlibSavings, int64_t losslessSavings, int64_t total,
                                   float& network, float& zlib, float& lossless) {
    if (total <= 0)
        return false;
    // The file comes from the media server: a share outside 0..1 would make
    // the progress run backwards or past its end.
    const auto share = [total](int64_t part) {
        return std::clamp(
            static_cast<float>(static_cast<double>(part) / static_cast<double>(total)), 0.0f, 1.0f);
    };
    zlib = share(zlibSavings);
    lossless = share(losslessSavings);
    network = std::max(0.0f, 1.0f - zlib - lossless);
    return true;
}

// The listed size covers the 8-byte header and the padded content: a local spool of 13 bytes pads
// to 16 and matches a listed 24. The sign test matters, because FileSize's -1 for a missing file
// would round to 0 and match a listed 8.
bool CDelivGetSpoolTxn::IsSpoolComplete(int64_t localSize, int64_t listedSize) {
    return localSize >= 0 && RoundUpToBlock(localSize) + 8 == listedSize;
}

void CDelivGetSpoolTxn::DoStart() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnDownloadStart(false);
}

std::unique_ptr<CRequest> CDelivGetSpoolTxn::MakeTicketRequest() {
    return std::make_unique<CDownloadRequest>(nullptr, CDownloadRequest::WHOLE_SESSION);
}

// The listing is copied before the base class runs, because that moves the state on to PROCESSING.
// A listing that arrives in another state leaves the files unchanged.
void CDelivGetSpoolTxn::OnResponse(CResponse* response) {
    if (auto* listing = dynamic_cast<CDownloadResponse*>(response);
        listing && GetState() == STARTED) {
        m_files.clear();
        for (const CDownloadResponse::File& file : listing->GetFiles())
            m_files.push_back({file.name, file.size});
    }
    CDelivFetchTxn::OnResponse(response);
}

// The new attempt starts without a file list and fills it from its own ticket answer.
CDelivFetchTxn* CDelivGetSpoolTxn::MakeReplacement() {
    return new CDelivGetSpoolTxn(m_deliveryId, m_totalSize);
}

// Called for a retry on the same bar only. A transaction requeued after a reconnect gets a new bar
// and skips this, so it fetches the weights again. The cast holds because next comes from this
// class's MakeReplacement.
void CDelivGetSpoolTxn::HandOnBar(CDelivFetchTxn& next) const {
    auto& retry = static_cast<CDelivGetSpoolTxn&>(next);
    retry.m_weightsTaken = m_weightsTaken;
    retry.m_weightsAsked = m_weightsAsked;
}

void CDelivGetSpoolTxn::FetchWeights() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivGetSpoolTxn::FetchWeights");
    if (m_weightsTaken || m_weightsAsked)
        return;
    // Set before the attempt, so that a retry does not ask again for weights that already failed
    // to come.
    m_weightsAsked = true;
    Awaiting("the progress weights");
    std::string path;
    vsm::platform::UniqueFd fd =
        vsm::platform::createUniqueFile(vsm::platform::privateTempFolder(), "weights", "", path);
    if (!fd.valid()) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "Couldn't retrieve ilikethedevil file, progress will be inaccurate..  :(");
        return;
    }
    // Only the unique name is needed; DownloadFile writes to the path itself.
    fd.reset();
    uint8_t bytes[kWeightsSize];
    // Remembered so that only a failure caused by the weights is forgiven below, and not one that
    // stood before.
    const bool failedBefore = HasFailed();
    bool fetched = DownloadFile(kWeightsName, path, kWeightsSize, false, false) == 0;
    if (fetched) {
        vsm::platform::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        fetched = in.valid() && vsm::platform::readFull(in.get(), bytes, sizeof bytes) ==
                                    static_cast<ssize_t>(sizeof bytes);
    } else if (!failedBefore && !IsCancelCalled() && !IsDisconnected()) {
        // The weights only drive the progress: a file missing or cut on the
        // server fails nothing. The spool comes on a fresh connection, since
        // the failed retrieval may have left its reply unread on this one.
        m_failed = false;
        m_retryable = false;
        m_localWriteError = 0;
        m_localWriteFolder.clear();
        // A leftover text would take precedence over a connection failure when the base class
        // picks the reason, and a failed spool would be blamed on the weights.
        m_transferFailure.clear();
        Disconnect();
        Connect();
    }
    std::remove(path.c_str());
    if (!fetched) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "Couldn't retrieve ilikethedevil file, progress will be inaccurate..  :(");
        return;
    }
    m_weightsTaken = true;
    const auto zlibSavings = static_cast<int64_t>(vsm::be::Get64(bytes));
    const auto losslessSavings = static_cast<int64_t>(vsm::be::Get64(bytes + 8));
    const auto extraWork = static_cast<int64_t>(vsm::be::Get64(bytes + 16));
    // The ratio travels as the bits of a 32-bit float in big-endian order: 0x40000000 becomes 2.0.
    // Copying the bits avoids converting the integer's value.
    const uint32_t ratioBits = vsm::be::Get32(bytes + 24);
    float ratio = 0;
    std::memcpy(&ratio, &ratioBits, sizeof ratio);
    Progress().AddAggregateWork(DELIVERY_PROGRESS_ID, extraWork, 4);
    // A ratio that is not a number fails this comparison and leaves the weight alone.
    if (ratio > 1.0f)
        Progress().ScaleZlibWeight(ratio);
    float network = 1, zlib = 0, lossless = 0;
    if (WorkShares(zlibSavings, losslessSavings, m_totalSize, network, zlib, lossless)) {
        VSM_LOG(LOG_LEVEL_INFO,
                std::fixed << std::setprecision(2) << "ilikethedevil file:  netSlice = " << network
                           << ", zlibSlice = " << zlib << ", quibSlice = " << lossless);
        Progress().SetAggregateShares(DELIVERY_PROGRESS_ID, network, zlib, lossless);
    }
}

// Sets up the bar and its shares first, then settles whether and where the spool is fetched. An
// empty listing, a missing spool name or an excessive size is refused, which rules out a retry;
// the outcome of the transfer itself is read by the base class through HasFailed.
void CDelivGetSpoolTxn::DownloadFiles() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivGetSpoolTxn::DownloadFiles");
    // Percentages from here: the bar must leave its stripes before the first
    // report arrives, or that report is dropped.
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->SetStatusBar(-2);
    Progress().SetTaskStatus(DELIVERY_PROGRESS_ID, "Receiving");
    FetchWeights();
    if (HasFailed())
        return;
    Awaiting(WhatIsFetched());
    if (m_files.empty()) {
        VSM_LOG(LOG_LEVEL_ERROR, "The media server lists no spool");
        Refuse();
        return;
    }
    IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance();
    const std::string spoolPath = host ? host->GetDownloadSpoolName() : std::string();
    if (spoolPath.empty()) {
        Refuse();
        return;
    }
    const ListedFile& spool = m_files.front();
    // Tested before the check for a complete local spool, so an oversized one is not accepted
    // merely because it is already on disk.
    if (!FitsAnnouncedSize(spool.size, m_totalSize)) {
        // Nothing of it is fetched, and what an earlier attempt fetched goes.
        VSM_LOG(LOG_LEVEL_ERROR, "The spool's " << spool.size << " bytes pass the " << m_totalSize
                                                << " the delivery announced");
        std::remove(spoolPath.c_str());
        std::remove(PartialSpoolPath(spoolPath).c_str());
        Refuse(DELIVERY_TOO_LARGE);
        return;
    }
    // Returning here without a failure lets the base class go straight on to the completion
    // request.
    if (IsSpoolComplete(FileSize(spoolPath), spool.size)) {
        Progress().AddAggregateWork(DELIVERY_PROGRESS_ID, spool.size, WORK_KIND_NETWORK_UP);
        Progress().ResetTaskTimer(DELIVERY_PROGRESS_ID);
        return;
    }
    InitCipher();
    Progress().ResetTaskTimer(DELIVERY_PROGRESS_ID);
    DownloadFile(spool.remoteName, spoolPath, spool.size, true, true, PartialSpoolPath(spoolPath));
}

// The host receives the spool's path before the end of the download is announced.
void CDelivGetSpoolTxn::DoPassed() {
    IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance();
    if (host)
        host->OnSpoolDownloaded(host->GetDownloadSpoolName());
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnDownloadEnd(false);
}

void CDelivGetSpoolTxn::DoCancel() {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    // Work ended for a failure reports that failure; any other cancel is the
    // log-off's, which is no failure of the download.
    IServerCommunication* communication = ServerCommunication();
    // Without a communication object there is no reason to ask for, and the report falls back to
    // DELIVERY_CANCELLED.
    const int32_t reason = communication ? communication->GetWorkEndReason() : VSM_OK;
    ReportDownloadFailed(reason != VSM_OK ? reason : DELIVERY_CANCELLED);
}
