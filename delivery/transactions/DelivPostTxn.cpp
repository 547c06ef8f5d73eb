#include "delivery/transactions/DelivPostTxn.h"

#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryScriptEntry.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/ZlibChunkCoder.h"
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PathNames.h"
#include "persistence/KeyText.h"
#include "persistence/Status.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"
#include "progress/ProgressHandler.h"
#include "transactions/PostCompleteRequest.h"
#include "transactions/PostRequest.h"
#include "transactions/PostResponse.h"
#include "transactions/ServerMsgType.h"
#include "transactions/TxnErrors.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"
#include "transport/NetworkPrefs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

constexpr const char* kNoDiskText = "Delivery failed - insufficient disk space on system volume.";
constexpr const char* kSourceChangedText =
    "The delivery has failed because the source folder has been modified.";
constexpr const char* kCatalogueUnreadableText =
    "The delivery has failed because its catalogue cannot be read.";
constexpr int32_t kPreparingThreshold = 300;

CProgressHandler& Progress() {
    return *CProgressHandler::GetInstance();
}

// A saving travels in 32 bits: a file that grew in coding saved less than
// nothing, and one past 2 GiB may save more than 31 bits hold. The entry's
// sizes tell which.
int64_t SignedSaving(uint32_t saving, const DeliveryScriptEntry& entry) {
    const int64_t exact = int64_t{entry.size} - int64_t{entry.storedSize};
    if (saving != 0 && static_cast<uint32_t>(exact) == saving)
        return exact;
    return static_cast<int32_t>(saving);
}

// What a catalogued file or folder is no longer, now that it is of another
// kind; empty when it is as packed, gone (said when it is read) or of a kind
// its entry does not tell. A link is not followed: packing left links out,
// and one put in since could name a file outside the source.
std::string LostKind(const DeliveryScriptEntry& entry) {
    struct stat info {};
    if (entry.kind == DELIVERY_KIND_UNKNOWN || ::lstat(entry.path.c_str(), &info) != 0)
        return {};
    if (entry.kind == DELIVERY_KIND_FILE && !S_ISREG(info.st_mode))
        return "a file";
    if (entry.kind == DELIVERY_KIND_FOLDER && !S_ISDIR(info.st_mode))
        return "a folder";
    return {};
}

// A stored entry's data went on its own when the spool holds none of it.
// Its source may have shrunk or gone since, so the file's present size no
// longer tells: the server holds what was stored under the path's name.
// The size of the file at path now; 0 when it cannot be asked.
uint64_t PresentSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool StoredOnItsOwn(const DeliveryScriptEntry& entry, std::string* dataName) {
    if (entry.inlineBytes != 0 || entry.storedSize == 0)
        return false;
    *dataName = HashTextToIdText(entry.path.c_str());
    return true;
}

} // namespace

CDelivPostTxn::CDelivPostTxn(std::unique_ptr<CDeliveryScript> script, uint64_t deliveryId,
                             const std::string& sourcePath)
    : CFtpTxn(false), m_script(std::move(script)), m_deliveryId(deliveryId),
      m_sourcePath(sourcePath) {
    m_encrypted = true;
    SetRetries(kRetries);
}

CDelivPostTxn::~CDelivPostTxn() {
    if (m_script)
        m_script->KeepFiles();
}

int CDelivPostTxn::GetTimeoutSeconds() {
    const auto prefs = GetNetworkPrefs();
    return static_cast<int>(GetState() == AWAITING_RESPONSE ? prefs->m_postCompleteRspTimeout.load()
                                                            : prefs->m_srvrRspTimeout.load());
}

bool CDelivPostTxn::GetDeliveryKey(std::array<uint8_t, 8>& key) {
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(m_deliveryId >> (8 * i));
    return true;
}

CDelivPostTxn* CDelivPostTxn::TakeOver(int32_t retries) {
    auto* next = new CDelivPostTxn(std::move(m_script), m_deliveryId, m_sourcePath);
    next->SetRetries(retries);
    next->m_silentAttempts = m_madeProgress ? 0 : m_silentAttempts + 1;
    next->m_serverBytesBefore = m_serverBytesAtStart;
    next->m_serverBytesAtStart = m_serverBytesAtStart;
    next->m_unansweredCommits = m_unansweredCommits;
    next->m_spoolRewritten = m_spoolRewritten;
    return next;
}

CServerTxn* CDelivPostTxn::OnLastAnswerMissing() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivPostTxn::OnLastAnswerMissing");
    ++m_unansweredCommits;
    if (m_unansweredCommits < kMostUnansweredCommits && m_script) {
        VSM_LOG(LOG_LEVEL_WARNING, "No answer to the commit; asking again");
        return GetTxnToRequeue();
    }
    VSM_LOG(LOG_LEVEL_ERROR, kCommitUnansweredText);
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnPostComplete(VSM_E_CANNOT_CONNECT, kCommitUnansweredText, nullptr);
    return nullptr;
}

void CDelivPostTxn::TellTicketUnanswered() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivPostTxn::TellTicketUnanswered");
    VSM_LOG(LOG_LEVEL_ERROR, kPostUnansweredText);
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnPostComplete(VSM_E_CANNOT_CONNECT, kPostUnansweredText, nullptr);
}

bool CDelivPostTxn::IsAwaitedAnswer(const CResponse& response) const {
    return IsAnswerOfThisStep(response, MSGTYPE_POST, MSGTYPE_POST_COMPLETE);
}

CServerTxn* CDelivPostTxn::GetTxnToRequeue() {
    if (!m_script)
        return nullptr;
    CDelivPostTxn* next = TakeOver(kRetries);
    if (IServerCommunication* communication = ServerCommunication())
        communication->SetPostTxnNumber(next->GetTxnNumber());
    return next;
}

void CDelivPostTxn::DoStart() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivPostTxn::DoStart");
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnPostStart(true);
    SetState(STARTED);
    m_uploads.clear();
    m_uploads.push_back(
        {MakeSpoolFileName(CStatus::GetStatus()->GetDeliveryName()), kSpoolPlaceholderSize, 0});
    m_codeAhead.clear();
    if (!m_script)
        return;
    m_script->SwitchToScript();
    if (m_script->GetEntryCount() > kPreparingThreshold)
        Progress().SetTaskStatus(DELIVERY_PROGRESS_ID, "Preparing");
    for (int32_t j = 0; j < m_script->GetEntryCount(); ++j) {
        DeliveryScriptEntry entry;
        int32_t position = 0;
        const int32_t read = m_script->ReadEntry(entry, position);
        uint32_t size = 0;
        std::string dataName;
        if (read == DELIVERY_ENTRY_MARKED
                ? StoredOnItsOwn(entry, &dataName)
                : read == VSM_OK && CDeliveryObject::GetLargeFileInfo(entry.path, &size, &dataName))
            m_uploads.push_back({dataName, entry.size, 0});
        else if (read == VSM_OK && entry.size < CDeliveryObject::kInlineLimit)
            m_codeAhead.push_back({j, entry.path});
        // Cancelled: the transaction ends as it does for a cancel right
        // after its start.
        if (StatusCallback(DELIVERY_PROGRESS_ID, 0, 0) != VSM_OK)
            break;
    }
    m_script->Rewind();
}

std::unique_ptr<CRequest> CDelivPostTxn::DoCreateNextRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivPostTxn::DoCreateNextRequest");
    if (GetState() == STARTED) {
        VSM_LOG(LOG_LEVEL_INFO, "Requesting mediad ticket from server");
        FillPostFiles();
        return OnlyPart(std::make_unique<CPostRequest>(m_postFiles));
    }
    if (GetState() != PROCESSING)
        return nullptr;
    if (Connect() == 0) {
        if (IsCancelCalled()) {
            VSM_LOG(LOG_LEVEL_INFO, "Cancelled while connecting to mediad.  Bailing...");
            Disconnect();
            return nullptr;
        }
        ProcessFiles();
        if (!IsDisconnected() && !HasFailed())
            Disconnect();
    } else {
        m_attemptFailure = m_connectFailure;
    }
    if (EndIfDisconnected())
        return nullptr;
    if (HasFailed()) {
        // A hung transfer may still be writing on the media server: its
        // connection goes before the retry asks what the server holds.
        DropMediaConnection();
        // No answer follows: the handler must not wait for one.
        SetState(COMPLETE);
        DoFailed(nullptr);
        return nullptr;
    }
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->SetStatusBar(-1);
    Progress().SetTaskStatus(DELIVERY_PROGRESS_ID, "Finishing");
    SetState(AWAITING_RESPONSE);
    FillPostFiles();
    return OnlyPart(std::make_unique<CPostCompleteRequest>(
        m_postFiles, 0,
        ServerCommunication() ? ServerCommunication()->GetProductId() : CId::NoId()));
}

void CDelivPostTxn::FillPostFiles() {
    m_postFiles.clear();
    for (const UploadEntry& upload : m_uploads)
        m_postFiles.push_back({upload.remoteName, upload.size, upload.bytesOnServer, {}, true});
}

void CDelivPostTxn::OnResponse(CResponse* response) {
    auto* post = dynamic_cast<CPostResponse*>(response);
    if (!TakeTicket(response, post))
        return;
    for (const CPostResponse::File& file : post->GetFiles())
        if (UploadEntry* upload = FindUpload(file.name))
            upload->bytesOnServer = static_cast<uint32_t>(
                std::clamp<int64_t>(file.serverBytes, 0, int64_t{UINT32_MAX}));
    // What the last attempt got stored shows here, not in what it wrote.
    m_serverBytesAtStart = 0;
    for (const UploadEntry& upload : m_uploads)
        m_serverBytesAtStart += upload.bytesOnServer;
    if (m_serverBytesAtStart > m_serverBytesBefore)
        m_silentAttempts = 0;
    SetState(PROCESSING);
    response->SetPart(1, 2);
}

CDelivPostTxn::UploadEntry* CDelivPostTxn::FindUpload(const std::string& remoteName) {
    for (UploadEntry& upload : m_uploads)
        if (upload.remoteName == remoteName)
            return &upload;
    return nullptr;
}

void CDelivPostTxn::FlagFailure(bool retry) {
    MarkFailed();
    if (!retry)
        m_retryable = false;
}

void CDelivPostTxn::ProcessFiles() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivPostTxn::ProcessFiles");
    Progress().ResetTaskTimer(DELIVERY_PROGRESS_ID);
    IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance();
    // Percentages from here: the bar must leave its stripes before the first
    // report arrives, or that report is dropped.
    if (host)
        host->SetStatusBar(-2);
    Progress().SetTaskStatus(DELIVERY_PROGRESS_ID, "Posting");
    const std::string& root = m_sourcePath;
    int64_t zlibSavings = 0, losslessSavings = 0, extraWork = 0;
    bool storingStarted = false;
    bool reprocess = false;
    // One coder for every file of the send coded on this thread.
    vsm::delivery::ZlibChunkCoder coder;
    vsm::delivery::FilesCodedAhead ahead(root, std::move(m_codeAhead), DELIVERY_PROGRESS_ID,
                                         vsm::delivery::FilesCodedAhead::WorkersForThisMachine());
    m_codeAhead.clear();
    // Counted afresh each attempt, marked files from their marks.
    m_sizeChangeTotal = 0;
    const int32_t count = m_script->GetEntryCount();
    for (int32_t j = 0; j < count; ++j) {
        DeliveryScriptEntry entry;
        int32_t position = 0;
        const int32_t read = m_script->ReadEntry(entry, position);
        int64_t workIncrease = 0;
        if (read != VSM_OK && read != DELIVERY_ENTRY_MARKED) {
            // Passed over, its file would be missing from a delivery that
            // says it was sent.
            VSM_LOG(LOG_LEVEL_ERROR, "Catalogue entry " << j + 1 << " cannot be read: " << read);
            m_failureText = kCatalogueUnreadableText;
            FlagFailure(false);
            return;
        }
        if (read == DELIVERY_ENTRY_MARKED && !reprocess) {
            std::string dataName;
            const bool onItsOwn = StoredOnItsOwn(entry, &dataName);
            UploadEntry* upload = onItsOwn ? FindUpload(dataName) : nullptr;
            if (upload && upload->bytesOnServer != WholeOnServer(entry.storedSize)) {
                // Gone, cut short or another file: counted as sent, the
                // recipient could never fetch it. It is stored again from
                // its start, and the spool from its chunk on.
                VSM_LOG(LOG_LEVEL_WARNING,
                        "The media server holds "
                            << upload->bytesOnServer << " bytes of a file stored as "
                            << WholeOnServer(entry.storedSize) << "; storing it again");
                upload->bytesOnServer = 0;
                reprocess = true;
                m_script->ResetEntry(position);
                --j;
                continue;
            }
            int32_t objectSize = 0;
            try {
                objectSize = m_script->SkipObject();
            } catch (...) {
                VSM_LOG(LOG_LEVEL_WARNING, "Mismatch between delivery script and spool contents.");
                VSM_LOG(LOG_LEVEL_WARNING, "Processing file again at script offset "
                                               << position << ", spool offset "
                                               << m_script->GetSpoolPosition());
                reprocess = true;
                m_script->ResetEntry(position);
                --j;
                continue;
            }
            Progress().ResetTaskTimer(DELIVERY_PROGRESS_ID);
            const int64_t zlibSaving = SignedSaving(entry.zlibSaving, entry);
            const int64_t losslessSaving = SignedSaving(entry.losslessSaving, entry);
            zlibSavings += zlibSaving;
            losslessSavings += losslessSaving;
            // What an earlier attempt (or run) stored of it counts against
            // the allowance as it did then: the mark keeps the catalogued
            // size beside what was stored.
            if (GrewPastAllowance(int64_t{entry.storedSize} + zlibSaving + losslessSaving -
                                  entry.size))
                return;
            Progress().AddAggregateWork(DELIVERY_PROGRESS_ID, zlibSaving, WORK_KIND_ZLIB);
            Progress().AddAggregateWork(DELIVERY_PROGRESS_ID, losslessSaving, WORK_KIND_LOSSLESS);
            if (onItsOwn) {
                Progress().AddAggregateWork(DELIVERY_PROGRESS_ID, entry.storedSize,
                                            WORK_KIND_NETWORK_DOWN);
                // A catalogue entry holds no digest: the upload is found by
                // the name its path gives, as DoStart listed it.
                if (upload) {
                    upload->size = entry.storedSize;
                    upload->bytesOnServer = entry.storedSize;
                }
            }
            workIncrease = int64_t{objectSize} - entry.inlineBytes;
        } else if (read == VSM_OK || read == DELIVERY_ENTRY_MARKED) {
            if (!storingStarted) {
                storingStarted = true;
                m_spoolRewritten = true;
                if (const int32_t skipped = m_script->SkipToObject(j + 1))
                    VSM_LOG(LOG_LEVEL_WARNING, "SkipToObject returned " << skipped);
            }
            // Sent now, a folder would arrive as an empty file, or a file
            // (or pipe) as an empty folder or file.
            if (const std::string lost = LostKind(entry); !lost.empty()) {
                m_failureText = "The delivery has failed because \"" +
                                PathBelowFolder(entry.path, root) + "\" is no longer " + lost + ".";
                FlagFailure(false);
                return;
            }
            // The entry's path becomes the coded data file's once stored.
            const std::string sourcePath = entry.path;
            vsm::delivery::FilesCodedAhead::Coded coded =
                ahead.Take(j, entry.path, &CDelivPostTxn::StatusCallback, coder);
            if (coded.threw) {
                VSM_LOG(LOG_LEVEL_ERROR,
                        "Caught exception throw from StoreFile in CDelivPostTxn::ProcessFiles");
                FlagFailure(true);
                return;
            }
            CDeliveryObject& object = *coded.object;
            const int32_t stored = coded.code;
            if (stored == DELIVERY_CANCELLED)
                return;
            if (stored == VSM_E_FILE_NOT_FOUND) {
                // Another attempt finds it no more than this one did.
                m_failureText = "The delivery has failed because \"" +
                                PathBelowFolder(sourcePath, root) + "\" can no longer be read.";
                FlagFailure(false);
                return;
            }
            if (stored != VSM_OK) {
                if (const uint64_t size = PresentSize(sourcePath); size > UINT32_MAX)
                    FailPastLargestFile(sourcePath, size);
                else
                    FailForDisk(stored);
                return;
            }
            // Every file counts, those inside the spool too: the recipient
            // takes no more than the announced size and the allowance.
            if (GrewPastAllowance(int64_t{object.GetSize()} - entry.size))
                return;
            object.FillScriptEntry(entry);
            zlibSavings += SignedSaving(entry.zlibSaving, entry);
            losslessSavings += SignedSaving(entry.losslessSaving, entry);
            const int32_t before = m_script->GetSpoolPosition();
            if (const int32_t written = m_script->WriteObject(&object); written != VSM_OK) {
                FailForDisk(written);
                return;
            }
            VSM_LOG(LOG_LEVEL_VERBOSE, "Spool now at " << m_script->GetSpoolPosition());
            workIncrease = int64_t{m_script->GetSpoolPosition()} - before - entry.inlineBytes;
            if (object.HasExternalData()) {
                UploadEntry* upload = FindUpload(entry.digestText);
                if (!upload) {
                    // Keyed by name: a file that crossed the inline limit
                    // after packing gets an entry of its own.
                    m_uploads.push_back({entry.digestText, entry.storedSize, 0});
                    upload = &m_uploads.back();
                }
                const bool foreignCopy =
                    upload->bytesOnServer != 0 && !object.ContinuesEarlierData(m_deliveryId);
                if (foreignCopy) {
                    // What the server holds came from other data (the source
                    // changed since, or its coding was made afresh) or from
                    // another delivery under another key: continued, the new
                    // bytes would follow the old ones.
                    VSM_LOG(LOG_LEVEL_WARNING, "The media server holds "
                                                   << upload->bytesOnServer
                                                   << " bytes of other data; sending it anew");
                    upload->bytesOnServer = 0;
                }
                upload->size = entry.storedSize;
                // Bound once the server's copy is this delivery's: at once when
                // it holds none, else once the store began it anew.
                if (!foreignCopy)
                    object.BindLabel(m_deliveryId);
                const std::string dataPath = object.GetPath();
                const int64_t started = vsm::platform::steadyMilliseconds();
                const uint32_t before = upload->bytesOnServer;
                SendFile(dataPath, upload->remoteName, upload->size, upload->bytesOnServer);
                if (foreignCopy && m_storeBegun)
                    object.BindLabel(m_deliveryId);
                if (IsAborted())
                    return;
                const int64_t sent = int64_t{upload->size} - before;
                if (sent > 0)
                    Progress().SubmitSendWeight(
                        static_cast<float>(vsm::platform::steadyMilliseconds() - started) /
                        static_cast<float>(sent) * 1048.576f);
                upload->bytesOnServer = upload->size;
                if (entry.inTempFile)
                    std::remove(dataPath.c_str());
                object.RemoveLabel();
            } else if (UploadEntry* listed = FindUpload(entry.digestText);
                       listed && listed != &m_uploads[0]) {
                // Listed as travelling on its own when the attempt began, it
                // now goes inside the spool: the server, holding none of it,
                // would refuse the commit that names it.
                m_uploads.erase(m_uploads.begin() + (listed - m_uploads.data()));
            }
            // Unmarked, a resume would store the file again beside a spool
            // that already holds it.
            if (const int32_t marked =
                    m_script->WriteMark(position, entry.zlibSaving, entry.losslessSaving,
                                        entry.inlineBytes, entry.storedSize);
                marked != VSM_OK) {
                FailForDisk(marked);
                return;
            }
            m_madeProgress = true;
        }
        VSM_LOG(LOG_LEVEL_VERBOSE, "Submitting work increase of " << workIncrease << " bytes");
        Progress().AddAggregateWork(DELIVERY_PROGRESS_ID, workIncrease, 4);
        extraWork += workIncrease;
    }
    m_script->SwitchToScript();
    // A spool not written whole on disk would reach every recipient cut
    // short: nothing of it is uploaded.
    if (const int32_t failure = m_script->SpoolWriteFailure(); failure != VSM_OK) {
        FailForDisk(failure);
        return;
    }
    m_uploads[0].size = static_cast<uint32_t>(m_script->GetSpoolSize());
    SendWeights(zlibSavings, losslessSavings, extraWork);
    if (IsAborted())
        return;
    if (m_spoolRewritten && m_uploads[0].bytesOnServer != 0) {
        // Continued, the server's copy would begin with the old spool's
        // header and bytes and end with the new one's.
        VSM_LOG(LOG_LEVEL_WARNING, "The media server holds "
                                       << m_uploads[0].bytesOnServer
                                       << " bytes of a spool since rewritten; "
                                          "sending it anew");
        m_uploads[0].bytesOnServer = 0;
    }
    std::string spoolPath;
    m_script->GetSpoolFilename(spoolPath);
    SendFile(spoolPath, m_uploads[0].remoteName, m_uploads[0].size, m_uploads[0].bytesOnServer);
    // Cut after the store began, the next attempt continues the new spool.
    if (m_storeBegun)
        m_spoolRewritten = false;
    if (!IsAborted())
        m_uploads[0].bytesOnServer = m_uploads[0].size;
}

bool CDelivPostTxn::GrewPastAllowance(int64_t change) {
    if (change != 0)
        VSM_LOG(LOG_LEVEL_WARNING,
                "Delivery size mismatch: a file changed by " << change << " bytes");
    m_sizeChangeTotal += change;
    if (m_sizeChangeTotal <= kMaxSizeChange)
        return false;
    m_failureText = kSourceChangedText;
    FlagFailure(false);
    return true;
}

void CDelivPostTxn::FailForDisk(int32_t code) {
    m_failureText =
        code == VSM_E_DISK_SPACE
            ? "The delivery has failed: the disk is full; nothing more can be written in " +
                  vsm::platform::privateTempFolder() +
                  ".  It is kept and can be resumed once there is room."
            : std::string(kNoDiskText);
    FlagFailure(false);
}

void CDelivPostTxn::FailPastLargestFile(const std::string& path, uint64_t size) {
    VSM_LOG(LOG_LEVEL_ERROR, path << " grew to " << size << " bytes since it was catalogued");
    m_failureText = "The delivery has failed because \"" + PathBelowFolder(path, m_sourcePath) +
                    "\" has grown to " + std::to_string(size) +
                    " bytes; a delivery carries files below 4 GiB.  It cannot be sent as it "
                    "was created, so it is not kept.";
    m_failureCode = DELIVERY_CANNOT_BE_SENT;
    FlagFailure(false);
}

void CDelivPostTxn::SendWeights(int64_t zlibSavings, int64_t losslessSavings, int64_t extraWork) {
    uint8_t bytes[28];
    vsm::be::Put64(bytes, static_cast<uint64_t>(zlibSavings));
    vsm::be::Put64(bytes + 8, static_cast<uint64_t>(losslessSavings));
    vsm::be::Put64(bytes + 16, static_cast<uint64_t>(extraWork));
    const float stored = Progress().GetStoredZlibWeight();
    // No stored weight yet: no ratio to report.
    const float ratio = stored > 0 ? Progress().GetZlibWeight() / stored : 1.0f;
    uint32_t ratioBits = 0;
    std::memcpy(&ratioBits, &ratio, sizeof ratioBits);
    vsm::be::Put32(bytes + 24, ratioBits);
    std::string path;
    vsm::platform::UniqueFd fd =
        vsm::platform::createUniqueFile(vsm::platform::privateTempFolder(), "weights", "", path);
    const bool written = fd.valid() && vsm::platform::writeAll(fd.get(), bytes, sizeof bytes);
    const int error = errno;
    if (!written) {
        if (!path.empty())
            std::remove(path.c_str());
        // A recipient finds no weights and no sign why: the send does not
        // pass without them. A full disk stays full for a retry.
        VSM_LOG(LOG_LEVEL_ERROR, "Couldn't write the progress weights: " << std::strerror(error));
        if (error == ENOSPC || error == EDQUOT) {
            FailForDisk(VSM_E_DISK_SPACE);
        } else {
            m_attemptFailure =
                std::string("couldn't write the progress weights (") + std::strerror(error) + ")";
            FlagFailure(true);
        }
        return;
    }
    fd.reset();
    if (UploadFile(path, kWeightsName, 0, false, false) != 0 && !IsCancelCalled()) {
        if (m_attemptFailure.empty())
            m_attemptFailure = "the progress weights could not be uploaded";
        FlagFailure(true);
    }
    std::remove(path.c_str());
}
