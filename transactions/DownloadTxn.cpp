#include "transactions/DownloadTxn.h"

#include "foundation/LogScope.h"
#include "foundation/SpoolFile.h"
#include "persistence/SpoolObjAdaptor.h"
#include "persistence/Status.h"
#include "transactions/DownloadCompleteRequest.h"
#include "transactions/DownloadRequest.h"
#include "transactions/Response.h"
#include "transactions/ServerMsgType.h"
#include "transactions/TransferProgress.h"
#include "transactions/TxnHandler.h"
#include "transport/CacheMirrorConnection.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <strings.h>
#include <utility>

namespace {

std::mutex s_deliveryHookMutex;
CDownloadTxn::DeliveryHook s_deliveryHook;
std::atomic<bool> s_hostMediaLetGo{false};

CDownloadTxn::DeliveryHook DeliveryHookCopy() {
    std::lock_guard lock(s_deliveryHookMutex);
    return s_deliveryHook;
}

bool IsReceivingDelivery() {
    return CStatus::GetStatus()->GetMode() == APP_MODE_RECEIVE_DELIVERY;
}

bool IsNotFetched(const CDataNotificationRecord& record) {
    return record.m_type == DATA_DELETE || record.m_type == DATA_SPOOL_MEDIA_FILE;
}

// The media server names a media file by the 32 hexadecimal characters of its
// id; the case is not significant.
bool NamesMedia(const std::string& name, const CId& mediaId) {
    const std::string hex = mediaId.ToHexString();
    return name.size() == hex.size() && ::strncasecmp(name.c_str(), hex.c_str(), hex.size()) == 0;
}

// A plain file is whole when its enciphered form, the plain bytes padded to
// whole blocks behind the 8-byte size header, has the listed size.
bool IsWholePlainCopy(int64_t present, int64_t listed) {
    constexpr int64_t kHeaderSize = 8;
    const int64_t padded =
        (present + CBlowfish::kBlockSize - 1) / CBlowfish::kBlockSize * CBlowfish::kBlockSize;
    return present > 0 && padded + kHeaderSize == listed;
}

int64_t FileSizeOrZero(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// Only a whole, confirmed download is ever renamed to a media file's cache
// name, so a plain file there of the listed size (or, in an enciphered
// session, of the size it was enciphered from) is that media already.
bool IsMediaAlreadyLocal(const std::string& path, int64_t listed, bool encrypted) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)))
        return false;
    const int64_t present = FileSizeOrZero(path);
    return present == listed || (encrypted && IsWholePlainCopy(present, listed));
}

// True when the header is a spool's and each counted record (tag, length,
// that many bytes, the pad to an even length) lies within the file.
bool ReadsAsSpool(CSpoolFile& spool) {
    if (!spool.ReadHeader() || spool.GetRecordCount() < 0)
        return false;
    for (int32_t i = 0; i < spool.GetRecordCount(); ++i) {
        uint32_t tag = 0;
        uint32_t length = 0;
        spool >> tag >> length;
        if (spool.IsFailed() || spool.GetBytesRemaining() < int64_t(length))
            return false;
        const int64_t pad = (length & 1) && spool.GetBytesRemaining() > int64_t(length) ? 1 : 0;
        const int64_t next = int64_t(spool.GetPosition()) + length + pad;
        if (next > std::numeric_limits<int32_t>::max() ||
            spool.SetPosition(static_cast<int32_t>(next)) != 0)
            return false;
    }
    return true;
}

// The downloaded spool, read from its first record; null when the file is not
// a whole spool.
std::unique_ptr<CSpoolFile> OpenDownloadedSpool(const std::string& path) {
    auto spool = std::make_unique<CSpoolFile>(path, CSpoolFile::MODE_READ);
    // The caller decides what becomes of the file.
    spool->SetKeep(true);
    if (!ReadsAsSpool(*spool))
        return nullptr;
    spool->ReopenForReading();
    return spool;
}

} // namespace

void CDownloadTxn::LetGoOfHostMedia(bool letGo) {
    s_hostMediaLetGo = letGo;
}

void CDownloadTxn::SetDeliveryHook(DeliveryHook hook) {
    std::lock_guard lock(s_deliveryHookMutex);
    s_deliveryHook = std::move(hook);
}

CDownloadTxn::CDownloadTxn(int32_t mode, bool useMirror) : CFtpTxn(useMirror), m_mode(mode) {
    SetRetries(static_cast<int32_t>(GetNetworkPrefs()->m_ftpRetries.load()));
}

CDownloadTxn::CDownloadTxn() : CDownloadTxn(WHOLE_SESSION, false) {
    m_encrypted = IsReceivingDelivery();
}

CDownloadTxn::CDownloadTxn(const DataNotificationList& changes) : CDownloadTxn(CHANGES, false) {
    m_encrypted = IsReceivingDelivery();
    m_requestObjects = changes;
    m_changes = changes;
}

CDownloadTxn::CDownloadTxn(const std::vector<CDownloadObject>& objects, bool encrypted,
                           bool useMirror)
    : CDownloadTxn(MEDIA, useMirror) {
    m_encrypted = encrypted;
    m_objects = objects;
}

CDownloadTxn::~CDownloadTxn() {
    // A download thrown away after it announced its start (flushed from the
    // queue, or still running when the handler stops) announces its end.
    if (m_startFired && !m_handedOver)
        FireEnd();
}

bool CDownloadTxn::CanAddObjects() const {
    return m_mode == MEDIA && GetState() == INITIALIZED && !IsCancelCalled();
}

void CDownloadTxn::AddObject(const CDownloadObject& object) {
    std::lock_guard lock(m_mutex);
    m_objects.push_back(object);
}

int CDownloadTxn::GetTimeoutSeconds() {
    const auto prefs = GetNetworkPrefs();
    return static_cast<int>(m_mode == CHANGES ? prefs->m_downloadStartRspTimeout.load()
                                              : prefs->m_srvrRspTimeout.load());
}

void CDownloadTxn::FireStart() {
    if (m_startFired)
        return;
    m_startFired = true;
    if (IServerCommunication* facade = ServerCommunication())
        facade->FireOnDownloadStart(m_mode == MEDIA);
}

void CDownloadTxn::FireEnd() {
    {
        std::lock_guard lock(m_mutex);
        if (m_endFired)
            return;
        m_endFired = true;
    }
    if (IServerCommunication* facade = ServerCommunication())
        facade->FireOnDownloadEnd(m_mode == MEDIA);
}

void CDownloadTxn::DoStart() {
    if (ITransferProgress* progress = GetTransferProgress())
        m_progressTask = progress->CreateIndeterminateTask("Communicating With Server...", 1, true);
    if (m_mode == MEDIA) {
        std::lock_guard lock(m_mutex);
        for (const CDownloadObject& object : m_objects) {
            CDataNotificationRecord record;
            record.m_objectId = object.mediaId;
            record.m_classId = CId::NoId();
            record.m_parentId = object.renderingId;
            record.m_relatedId = object.assetId;
            record.m_type = DATA_SPOOL_MEDIA_FILE;
            record.m_value = object.renderClass;
            m_requestObjects.push_back(record);
        }
    }
    FireStart();
}

std::unique_ptr<CRequest> CDownloadTxn::DoCreateNextRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDownloadTxn::DoCreateNextRequest");
    if (GetState() == STARTED) {
        if (m_mode == CHANGES &&
            std::all_of(m_requestObjects.begin(), m_requestObjects.end(), IsNotFetched)) {
            VSM_LOG(LOG_LEVEL_INFO,
                    "Nothing to fetch for txn " << GetTxnNumber() << "; deletions and media only");
            EndOnHandlerThread([this] {
                SetState(COMPLETE);
                DoPassed();
            });
            return nullptr;
        }
        if (m_ticketPartsToCome)
            return nullptr;
        VSM_LOG(LOG_LEVEL_INFO, "Requesting mediad ticket from server");
        m_sentObjects = m_requestObjects;
        return OnlyPart(std::make_unique<CDownloadRequest>(&m_sentObjects, m_mode));
    }
    if (GetState() != PROCESSING)
        return nullptr;

    if (ITransferProgress* progress = GetTransferProgress())
        progress->AddTimeTask(m_progressTask, std::string(), "Receiving", m_bytesTotal, 3);
    bool transfer = false;
    {
        // A cancel from another thread meanwhile leaves its report to this
        // thread, which owns the lists while the transfer runs.
        std::lock_guard lock(m_mutex);
        transfer = !IsCancelCalled();
        m_transferring = transfer;
    }
    if (transfer && Connect() == 0) {
        DownloadAll();
        OfferToMirror();
    }
    bool cancelReportDue = false;
    {
        std::lock_guard lock(m_mutex);
        m_transferring = false;
        cancelReportDue = m_cancelReportDue;
    }
    if (cancelReportDue)
        ReportFailure();

    if (IsDisconnected() || IsCancelCalled()) {
        // Taken away before the completion: what came is unconfirmed (a
        // session's spool is gone already), and the reset queues the rest
        // again rather than passing the download.
        if (!IsCancelCalled())
            MarkFailed();
        // Nobody waits for an orderly goodbye: a reset may be holding the
        // handler until this transfer lets go.
        ForceDisconnect();
        SetState(COMPLETE);
        m_doneEvent->Signal(0);
        return nullptr;
    }
    Disconnect();
    SetState(AWAITING_RESPONSE);
    m_completed.clear();
    for (const auto& [name, done] : m_results)
        m_completed.push_back({name, done});
    if (HasFailed())
        m_doneEvent->Signal(0);
    return OnlyPart(std::make_unique<CDownloadCompleteRequest>(&m_completed, m_mirrorBytes,
                                                               m_mirrorUploadBytes));
}

void CDownloadTxn::OnResponse(CResponse* response) {
    auto* download = dynamic_cast<CDownloadResponse*>(response);
    const bool laterPart = m_ticketPartsToCome.exchange(false);
    const std::string host = m_host;
    const uint16_t port = m_port;
    const std::string ticket = m_ticket;
    if (!TakeTicket(response, download))
        return;
    if (!laterPart) {
        m_files = download->GetFiles();
    } else {
        // A later part lists more files; one that names no ticket keeps the
        // one taken before.
        const std::vector<CDownloadResponse::File>& more = download->GetFiles();
        m_files.insert(m_files.end(), more.begin(), more.end());
        if (download->GetTicket().empty()) {
            m_host = host;
            m_port = port;
            m_ticket = ticket;
        }
    }
    m_bytesTotal = 0;
    for (const CDownloadResponse::File& file : m_files)
        m_bytesTotal += std::max<int64_t>(file.size, 0);
    // A cancel that came meanwhile has ended the transaction.
    if (IsCancelCalled())
        return;
    if (!response->IsFinal()) {
        // The rest of the answer is waited for before anything is fetched: a
        // part that refuses the download fails it.
        m_ticketPartsToCome = true;
        return;
    }
    SetState(PROCESSING);
    // The transfer and request 47 follow.
    response->SetPart(1, 2);
}

void CDownloadTxn::DownloadAll() {
    if (m_mode == MEDIA)
        DownloadMedia();
    else
        DownloadSessionSpool();
}

void CDownloadTxn::DownloadSessionSpool() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDownloadTxn::DownloadAll");
    const bool receiving = IsReceivingDelivery();
    const std::string remoteName = m_ticket;
    std::string localPath;
    if (receiving) {
        const DeliveryHook hook = DeliveryHookCopy();
        localPath = hook.downloadSpoolName ? hook.downloadSpoolName() : std::string();
        const int64_t listed = m_files.empty() ? m_bytesTotal : m_files.front().size;
        const int64_t present = localPath.empty() ? 0 : FileSizeOrZero(localPath);
        if (IsWholePlainCopy(present, listed)) {
            VSM_LOG(LOG_LEVEL_INFO, "The delivery's spool is already here");
            m_results.emplace_back(remoteName, true);
            if (ITransferProgress* progress = GetTransferProgress())
                progress->AddAggregateWork(kDeliveryAggregateTask, listed, 0);
            m_resultSpool = OpenDownloadedSpool(localPath);
            if (!m_resultSpool) {
                m_results.back().second = false;
                MarkFailed();
            }
            return;
        }
        InitCipher();
    } else {
        localPath = CPersistentFile::CreateUniqueTempFile(".vsm");
    }
    if (localPath.empty()) {
        VSM_LOG(LOG_LEVEL_ERROR, "No local file to download the session data to");
        m_results.emplace_back(remoteName, false);
        MarkFailed();
        return;
    }
    const int32_t result = DownloadFile(remoteName, localPath, m_bytesTotal, receiving, receiving);
    if (IsCancelCalled() || IsDisconnected()) {
        if (!receiving)
            std::remove(localPath.c_str());
        return;
    }
    std::unique_ptr<CSpoolFile> spool;
    if (result == 0 && !HasFailed()) {
        spool = OpenDownloadedSpool(localPath);
        if (!spool)
            VSM_LOG(LOG_LEVEL_ERROR, "The downloaded session data is not a whole spool");
    }
    m_results.emplace_back(remoteName, spool != nullptr);
    if (!spool) {
        // The transaction fails whatever kept the spool away (a refused
        // completion returns without marking it): passed without its
        // objects, the change would be told downloaded and lost for good.
        MarkFailed();
        std::remove(localPath.c_str());
        return;
    }
    ReportProgress(m_bytesTotal, false);
    // A delivery's spool is the delivery's to delete; a session's goes with
    // the transaction until the facade has it.
    spool->SetKeep(receiving);
    m_resultSpool = std::move(spool);
}

void CDownloadTxn::DownloadMedia() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDownloadTxn::DownloadAll");
    if (m_encrypted && !m_cipherKeyed)
        InitCipher();
    // Files pair with objects by name: the listing's order is the server's.
    struct Fetch {
        CDownloadResponse::File file;
        CDownloadObject object;
    };
    std::vector<Fetch> fetches;
    std::vector<CDownloadObject> unlisted;
    {
        std::lock_guard lock(m_mutex);
        std::vector<bool> paired(m_objects.size(), false);
        for (const CDownloadResponse::File& file : m_files) {
            size_t i = 0;
            while (i < m_objects.size() &&
                   (paired[i] || !NamesMedia(file.name, m_objects[i].mediaId)))
                ++i;
            if (i == m_objects.size()) {
                VSM_LOG(LOG_LEVEL_WARNING,
                        "Ignoring the unrequested file " << LoggableName(file.name));
                continue;
            }
            paired[i] = true;
            fetches.push_back({file, m_objects[i]});
        }
        std::vector<CDownloadObject> listed;
        for (size_t i = 0; i < m_objects.size(); ++i)
            (paired[i] ? listed : unlisted).push_back(std::move(m_objects[i]));
        m_objects = std::move(listed);
    }
    IServerCommunication* facade = ServerCommunication();
    for (const CDownloadObject& object : unlisted) {
        VSM_LOG(LOG_LEVEL_WARNING,
                "The server listed no file for media " << object.mediaId.ToHexString());
        if (facade)
            facade->FireOnMediaDownloadFailed(object.assetId, object.renderClass,
                                              kMediaDownloadFailed, std::string());
    }

    for (const Fetch& fetch : fetches) {
        if (IsAborted())
            return;
        const std::string& name = fetch.file.name;
        const int64_t size = fetch.file.size;
        if (size < 0) {
            // No file has a negative size: the listing cannot be trusted.
            VSM_LOG(LOG_LEVEL_ERROR,
                    "The server listed " << LoggableName(name) << " at " << size << " bytes");
            m_results.emplace_back(name, false);
            MarkFailed();
            return;
        }
        bool done = IsMediaAlreadyLocal(fetch.object.localPath, size, m_encrypted);
        if (done) {
            VSM_LOG(LOG_LEVEL_INFO, "Media " << LoggableName(name) << " is already here");
        } else if (IsMirrorOpen()) {
            done = DownloadFromMirror(name, fetch.object.localPath, size);
            if (done) {
                m_mirrorBytes += size;
            } else if (IsMirrorOpen()) {
                m_mirrorRemoteNames.push_back(name);
                m_mirrorLocalPaths.push_back(fetch.object.localPath);
            }
        }
        // Received beside the target under a part file's name, renamed only
        // when whole: a download cut or killed leaves nothing under the name
        // media are found by, and its part is cleared with the cache's.
        if (!done) {
            const std::string workPath = MediaWorkFilePath(fetch.object.localPath, name);
            done = DownloadFile(name, fetch.object.localPath, size, true, true, workPath) == 0 &&
                   !HasFailed();
            if (!done && s_hostMediaLetGo && !workPath.empty())
                std::remove(workPath.c_str());
        }
        // A file fetched whole is here, whatever came meanwhile: a cancel or a
        // lost link must not report it failed and leave it behind. Unless a
        // failover already handed it to the download replacing this one, which
        // finds it here and reports it.
        if (done && TakeFetchedObject(fetch.object) && facade)
            facade->FireOnMediaDownloaded(fetch.object.assetId, fetch.object.renderClass);
        if (IsCancelCalled() || IsDisconnected())
            return;
        m_results.emplace_back(name, done);
        if (!done)
            return;
        m_bytesDone += size;
    }
}

bool CDownloadTxn::TakeFetchedObject(const CDownloadObject& object) {
    std::lock_guard lock(m_mutex);
    const auto fetched =
        std::find_if(m_objects.begin(), m_objects.end(), [&](const CDownloadObject& o) {
            return o.mediaId == object.mediaId && o.localPath == object.localPath;
        });
    if (fetched == m_objects.end())
        return false;
    m_objects.erase(fetched);
    return true;
}

void CDownloadTxn::OfferToMirror() {
    if (m_mirrorRemoteNames.empty())
        return;
    RemoveProgressTask();
    if (ITransferProgress* progress = GetTransferProgress()) {
        m_progressTask = progress->CreateIndeterminateTask("Communicating With Server...", 1, true);
        progress->AddTimeTask(m_progressTask, std::string(), "Posting", 0, 3);
    }
    // Only files the mirror's owner wants are put there; the base availability
    // test, the only one there is, wants none.
    for (size_t i = 0; i < m_mirrorRemoteNames.size() && m_mirror; ++i) {
        const std::string& localPath = m_mirrorLocalPaths[i];
        if (!m_mirror->IFtpWrapper::IsMediaAvailable(localPath))
            continue;
        if (UploadToMirror(localPath, m_mirrorRemoteNames[i]) == 0) {
            const int64_t size = FileSizeOrZero(localPath);
            m_mirrorUploadBytes += size;
            m_mirrorUploadCount += size;
        }
    }
}

std::vector<CDownloadObject> CDownloadTxn::TakeRemainingObjects() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_objects, {});
}

void CDownloadTxn::ReportFailure(const std::string& reason) {
    {
        std::lock_guard lock(m_mutex);
        if (m_failureReported)
            return;
        m_failureReported = true;
    }
    IServerCommunication* facade = ServerCommunication();
    // A disk that could not take the data is reported as such, with the
    // folder; the work files stay for the next download.
    const int32_t writeFailure = GetLocalWriteFailure();
    const std::string writeText =
        writeFailure == 0 ? reason
                          : std::string(writeFailure == VSM_E_DISK_SPACE
                                            ? "The disk is full: nothing more can be written in "
                                        : IsLocalWriteRefused()
                                            ? "The folder is read-only: nothing can be written in "
                                            : "Nothing more could be written in ") +
                                GetLocalWriteFolder();
    if (m_mode == MEDIA) {
        for (const CDownloadObject& object : TakeRemainingObjects()) {
            if (facade)
                facade->FireOnMediaDownloadFailed(
                    object.assetId, object.renderClass,
                    writeFailure != 0 ? writeFailure : kMediaDownloadFailed, writeText);
        }
        if (facade)
            facade->FireOnSessionDownloadFailed(writeFailure != 0 ? writeFailure
                                                                  : kMediaDownloadFailed);
    } else if (facade) {
        facade->FireOnSessionDownloadFailed(writeFailure != 0 ? writeFailure
                                                              : kSessionDownloadFailed);
    }
    // A cancel before the start announced nothing.
    if (m_startFired)
        FireEnd();
}

CDownloadTxn* CDownloadTxn::MakeReplacement() {
    CDownloadTxn* next = nullptr;
    switch (m_mode) {
    case WHOLE_SESSION:
        next = new CDownloadTxn();
        break;
    case CHANGES:
        next = new CDownloadTxn(m_changes);
        break;
    default:
        next = new CDownloadTxn(TakeRemainingObjects(), m_encrypted, m_useMirror);
        next->m_mirrorRemoteNames = m_mirrorRemoteNames;
        next->m_mirrorLocalPaths = m_mirrorLocalPaths;
        next->m_mirrorBytes = m_mirrorBytes;
        next->m_mirrorUploadBytes = m_mirrorUploadBytes;
        break;
    }
    next->SetRetries(m_retries);
    next->m_startFired = m_startFired.load();
    m_handedOver = true;
    return next;
}

CServerTxn* CDownloadTxn::Reset() {
    // Asked again, the ticket's answer starts again.
    if (GetState() == STARTED)
        m_ticketPartsToCome = false;
    return CFtpTxn::Reset();
}

CServerTxn* CDownloadTxn::GetTxnToRequeue() {
    RemoveProgressTask();
    return MakeReplacement();
}

void CDownloadTxn::DoPassed() {
    RemoveProgressTask();
    IServerCommunication* facade = ServerCommunication();
    if (m_mode == MEDIA) {
        // Whatever was not fetched is reported; the download itself passed.
        for (const CDownloadObject& object : TakeRemainingObjects()) {
            if (facade)
                facade->FireOnMediaDownloadFailed(object.assetId, object.renderClass,
                                                  kMediaDownloadFailed, std::string());
        }
        FireEnd();
        return;
    }
    CSpoolFile* spool = FinishResultSpool();
    if (!spool) {
        if (facade)
            facade->FireOnSessionDownloadFailed(kSessionDownloadFailed);
        FireEnd();
        return;
    }
    if (facade)
        facade->FireOnDataDownloaded(spool->GetFilename(), m_mode == WHOLE_SESSION);
    FireEnd();
}

CSpoolFile* CDownloadTxn::FinishResultSpool() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDownloadTxn::DoPassed");
    if (m_resultSpool)
        m_resultSpool->ReopenForAppend();
    else
        m_resultSpool = std::make_unique<CSpoolFile>(true);
    const std::string path = m_resultSpool->GetFilename();
    CSpoolObjAdaptor adaptor(m_resultSpool.get());
    bool written = !path.empty();
    for (const CDataNotificationRecord& record : m_requestObjects) {
        if (!written || !IsNotFetched(record))
            continue;
        CSpoolObject object;
        static_cast<CDataNotificationRecord&>(object) = record;
        written = adaptor.WriteObject(object) == 0;
    }
    m_resultSpool->Close();
    if (written && !m_resultSpool->IsFailed()) {
        m_resultSpool->SetKeep(true);
        return m_resultSpool.get();
    }
    VSM_LOG(LOG_LEVEL_ERROR, "Couldn't finish the spool of downloaded objects");
    m_resultSpool.reset();
    if (!path.empty() && !IsReceivingDelivery())
        std::remove(path.c_str());
    return nullptr;
}

void CDownloadTxn::DoFailed(CResponse* /*response*/) {
    CLogScope scope(LOG_SOURCE_SCOM, "CDownloadTxn::DoFailed");
    RemoveProgressTask();
    CTxnHandler* handler = TxnHandler() ? TxnHandler() : GetTxnHandler();
    if (IsRetryable() && m_retries > 0 && !IsCancelCalled() && !IsDisconnected() && handler) {
        CDownloadTxn* retry = MakeReplacement();
        retry->SetRetries(m_retries - 1);
        VSM_LOG(LOG_LEVEL_WARNING, "Adding a CDownloadTxn with " << (m_retries - 1) << " retries.");
        handler->QueueTxnFront(retry);
        return;
    }
    ReportFailure();
}

void CDownloadTxn::TellTicketUnanswered() {
    VSM_LOG(LOG_LEVEL_ERROR, kTicketUnansweredText);
    RemoveProgressTask();
    ReportFailure(kTicketUnansweredText);
}

void CDownloadTxn::DoCancel() {
    RemoveProgressTask();
    {
        std::lock_guard lock(m_mutex);
        if (m_transferring) {
            m_cancelReportDue = true;
            return;
        }
    }
    ReportFailure();
}

void CDownloadTxn::ReportProgress(int64_t bytes, bool restartEstimate) {
    ShowTaskDone(m_bytesDone + bytes, restartEstimate);
}

void CDownloadTxn::OnDownloadProgress(int64_t bytes, bool restartEstimate) {
    ReportProgress(bytes, restartEstimate);
}

void CDownloadTxn::OnUploadProgress(int64_t bytes, bool restartEstimate) {
    ShowTaskDone(m_mirrorUploadCount + bytes, restartEstimate);
}

bool CDownloadTxn::GetDeliveryKey(std::array<uint8_t, 8>& key) {
    const DeliveryHook hook = DeliveryHookCopy();
    return hook.key && hook.key(key);
}

bool CDownloadTxn::IsAwaitedAnswer(const CResponse& response) const {
    return IsAnswerOfThisStep(response, MSGTYPE_DOWNLOAD, MSGTYPE_DOWNLOAD_COMPLETE);
}
