#include "delivery/controller/DeliveryServices.h"

#include "channel/IMessenger.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/DeliveryTxnHost.h"
#include "delivery/packing/CompressFilter.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/packing/DownloadFolder.h"
#include "delivery/packing/LocalPathParts.h"
#include "delivery/state/DeliveryKeys.h"
#include "delivery/state/DeliveryState.h"
#include "delivery/state/StateFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Folders.h"
#include "foundation/LogScope.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "transport/IServerCommunication.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/stat.h>

namespace {

std::atomic<CDeliveryServices*> s_instance{nullptr};

constexpr const char* kUnpackFailed = "Couldn't unpack delivery.  Try receiving to another folder.";
constexpr const char* kFinishAskedAgainText =
    "The server was asked to notify the recipients before the interruption but never "
    "answered: it is asked again, and may e-mail the recipients twice.";

// A block whose fields carry a delivery script's address; only ever handed
// to the facade of this process.
CVsmMsg* ScriptBlock(int32_t code, CDeliveryScript* script) {
    CVsmMsg* block =
        CVsmMsg::Allocate(code, VSM_MSG_HEADER_SIZE + static_cast<int32_t>(sizeof(script)));
    if (block)
        std::memcpy(reinterpret_cast<uint8_t*>(block) + VSM_MSG_HEADER_SIZE, &script,
                    sizeof(script));
    return block;
}

std::string KeyPartOf(const std::string& key) {
    return key.substr(0, key.find('-'));
}

} // namespace

CDeliveryServices::CDeliveryServices() {
    s_instance.store(this);
    IDeliveryServices::SetInstance(this);
    InstallCompressFilter(DeliveryConfigFolders());
}

CDeliveryServices::~CDeliveryServices() {
    if (IDeliveryServices::GetInstance() == this)
        IDeliveryServices::SetInstance(nullptr);
    s_instance.store(nullptr);
}

CDeliveryServices* CDeliveryServices::GetInstance() {
    return s_instance.load();
}

void CDeliveryServices::CancelPost() {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::CancelPost");
    VSM_LOG(LOG_LEVEL_INFO, "CDeliveryServices::CancelPost");
    CDeliveryWorkerControl::GetInstance()->Cancel(nullptr);
    if (IMessenger* messenger = IMessenger::GetMessenger())
        messenger->SendMsg(MSG_CANCEL_POST, HANDLER_SERVER_COMMUNICATION, false, false);
}

void CDeliveryServices::SetFinishParams(int64_t size, DeliveryRecipientMap* recipients,
                                        bool includeKey) {
    m_size = size;
    m_recipients = recipients;
    m_includeKey = includeKey;
}

void CDeliveryServices::CreateDelivery(IServerCommunication& communication, int64_t size,
                                       int32_t cost, int32_t recipients,
                                       const std::string& message) {
    communication.CreateDelivery(size, cost, recipients, message);
}

void CDeliveryServices::OnServerDeliveryReply(const DeliveryDescription& description) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::OnServerDeliveryReply");
    m_info = std::make_unique<DeliveryDescription>(description);
    if (description.sessionId == 0)
        return;
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    IServerCommunication* communication = GetServerCommunication();
    if (!gluey || !communication)
        return;
    CStatus* status = CStatus::GetStatus();
    if (status->GetMode() == APP_MODE_SEND_DELIVERY) {
        // A bare block: the facade refuses none.
        communication->EnablePostReceive(CVsmMsg(MSG_ENABLE_POST_RECEIVE).Clone());
        gluey->InitializeProgress(m_size);
        // Without its packed files a send has nothing to resume either.
        if (!m_script) {
            VSM_LOG(LOG_LEVEL_ERROR, "No packed delivery to upload");
            gluey->OnDeliveryFinished(static_cast<int32_t>(0x84140103), "Delivery failed");
            return;
        }
        // The headers of the packed files are patched on disk before the
        // state file names them: a send killed before its upload starts
        // must find them whole when it resumes.
        m_script->SwitchToScript();
        gluey->SaveSendState();
        CDeliveryScript* script = m_script.release();
        CVsmMsg* block = ScriptBlock(MSG_POST_DELIVERY, script);
        if (!block) {
            delete script;
            return;
        }
        communication->PostDelivery(block);
        return;
    }
    // A size below nothing tells no size: unpacking is bounded as for an
    // empty delivery rather than not at all.
    m_size = std::max<int64_t>(description.totalSize, 0);
    const std::string deliveryPart = DeliveryPartOf(gluey->GetDeliveryId());
    if (m_serverKeyText != gluey->GetTicket() && m_serverKeyText != deliveryPart) {
        gluey->ShowLogonError(static_cast<int32_t>(VSM_E_INVALID_DELIVERY_TICKET));
        communication->PostLogoff();
        return;
    }
    if (status->GetDeliveryName().empty())
        status->SetDeliveryName(description.name);
    if (status->GetSenderName().empty())
        status->SetSenderName(description.sender);
    gluey->CloseLoginProgress();
    std::string folder;
    if (!gluey->ChooseDownloadFolder(folder, m_size)) {
        gluey->Logoff(true);
        return;
    }
    status->SetDeliveryLocation(folder);
    if (const int32_t error = CreateDownloadFolder(); error != 0) {
        VSM_LOG(LOG_LEVEL_ERROR, "The download folder cannot be made: error " << error);
        gluey->ShowMessage("The folder for this delivery cannot be made in " + folder, "Error");
        gluey->Logoff(true);
        return;
    }
    gluey->BeginReceive(m_size, description.message);
    // Called directly, not through the messenger: a refusal must end the receive.
    if (const int32_t error = communication->ReloadProject(CVsmMsg(MSG_RELOAD_PROJECT).Clone());
        error != 0) {
        VSM_LOG(LOG_LEVEL_ERROR, "The delivery's spool cannot be asked for: error " << error);
        gluey->ShowMessage("The delivery cannot be received.", "Error");
        gluey->Logoff(true);
    }
}

void CDeliveryServices::OnPostComplete(int32_t code) {
    if (code != 0 || !m_recipients)
        return;
    for (auto& [address, key] : *m_recipients)
        key = KeyPartOf(key);
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    if (gluey && gluey->WasFinishAskedBefore()) {
        // Its answer never came, so whether the server acted on it is unknown;
        // one it never read leaves the server without the recipients, and the
        // delivery cannot be received. Asked again, the server may e-mail
        // each recipient twice: the lesser harm, said plainly.
        CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::OnPostComplete");
        VSM_LOG(LOG_LEVEL_WARNING, "The server was asked to finish this delivery before the "
                                   "interruption and did not answer; it is asked again");
        gluey->ShowProgressText(kFinishAskedAgainText, 100);
    }
    if (IServerCommunication* communication = GetServerCommunication())
        communication->FinishDelivery(true, m_includeKey, *m_recipients, m_size);
}

void CDeliveryServices::OnSpoolDownloaded(const std::string& spoolPath) {
    m_downloadedSpoolPath = spoolPath;
    CStatus* status = CStatus::GetStatus();
    const std::string name = status->GetDeliveryName();
    CProgressHandler::GetInstance()->SetTaskTitle(kDeliveryTaskId,
                                                  name.empty() ? std::string("Delivery") : name);
    CDeliveryWorkerControl::GetInstance()->StartScript(status->GetDeliveryLocation(), spoolPath,
                                                       kDeliveryTaskId);
}

// The worker's results reach the user-interface thread before they act.

void CDeliveryServices::OnPackComplete(std::unique_ptr<CDeliveryScript> script, int64_t total,
                                       uint64_t generation) {
    auto held = std::make_shared<std::unique_ptr<CDeliveryScript>>(std::move(script));
    RunOnDeliveryThread([held, total, generation] {
        // A file or folder chosen after this pack ended, but before its end
        // came here, makes it stale: the page waits for the later pack.
        if (!CDeliveryWorkerControl::GetInstance()->IsCurrent(generation)) {
            (*held)->Discard();
            return;
        }
        if (CDeliveryServices* services = GetInstance())
            services->TakePackedScript(std::move(*held), total);
    });
}

void CDeliveryServices::OnPackRefused(const std::string& text, uint64_t generation) {
    RunOnDeliveryThread([text, generation] {
        if (!CDeliveryWorkerControl::GetInstance()->IsCurrent(generation))
            return;
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            gluey->OnPackRefused(text);
    });
}

void CDeliveryServices::OnPackFailed(const std::string& text, uint64_t generation) {
    RunOnDeliveryThread([text, generation] {
        if (!CDeliveryWorkerControl::GetInstance()->IsCurrent(generation))
            return;
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            gluey->OnPackFailed(text);
    });
}

void CDeliveryServices::OnPackingLeftOut(const std::string& path, uint64_t generation) {
    // Posted before the pack's end, so the controller has the whole list
    // when the wizard hears the size.
    RunOnDeliveryThread([path, generation] {
        if (!CDeliveryWorkerControl::GetInstance()->IsCurrent(generation))
            return;
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            gluey->AddLeftOutLink(path);
    });
}

void CDeliveryServices::OnPackingFile(const std::string& name, uint64_t generation) {
    // The wizard may end at any time on the user-interface thread: it is
    // looked up and told only there. A pack of many small files posts once
    // until the user-interface thread took the latest name.
    {
        std::lock_guard lock(m_packingMutex);
        m_packingName = name;
        m_packingGeneration = generation;
        if (m_packingPosted)
            return;
        m_packingPosted = true;
    }
    RunOnDeliveryThread([] {
        if (CDeliveryServices* services = GetInstance())
            services->ShowPackingFile();
    });
}

void CDeliveryServices::ShowPackingFile() {
    std::string name;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_packingMutex);
        name = std::move(m_packingName);
        generation = m_packingGeneration;
        m_packingPosted = false;
    }
    if (!CDeliveryWorkerControl::GetInstance()->IsCurrent(generation))
        return;
    if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
        gluey->ShowPackingFile(name);
}

void CDeliveryServices::TakePackedScript(std::unique_ptr<CDeliveryScript> script, int64_t total) {
    m_script = std::move(script);
    if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance()) {
        gluey->SetStoredOverhead(m_script ? m_script->GetStoredOverhead() : 0);
        gluey->SetTotalSize(total);
    }
}

void CDeliveryServices::OnScriptProcessed(std::unique_ptr<CDeliveryScript> script) {
    auto held = std::make_shared<std::unique_ptr<CDeliveryScript>>(std::move(script));
    RunOnDeliveryThread([held] {
        if (CDeliveryServices* services = GetInstance())
            services->ContinueDownload(std::move(*held));
    });
}

void CDeliveryServices::ContinueDownload(std::unique_ptr<CDeliveryScript> script) {
    if (!script)
        return;
    if (script->GetEntryCount() != 0) {
        IServerCommunication* communication = GetServerCommunication();
        if (!communication)
            return;
        CDeliveryScript* next = script.release();
        CVsmMsg* block = ScriptBlock(MSG_DELIVERY_NEXT_STEP, next);
        if (!block) {
            delete next;
            return;
        }
        communication->DownloadDelivery(block);
        return;
    }
    script->KeepFiles();
    std::string spool, scriptFile;
    script->GetSpoolFilename(spool);
    script->GetScriptFilename(scriptFile);
    // The script's files close before the worker opens them again.
    script.reset();
    CDeliveryWorkerControl::GetInstance()->StartUnpack(scriptFile, spool, kDeliveryTaskId);
}

int32_t CDeliveryServices::OnUnpackComplete(int32_t result, const std::vector<std::string>& skipped,
                                            const std::string& failure) {
    for (const std::string& name : skipped)
        VSM_LOG(LOG_LEVEL_WARNING, "Not restored on this platform: " << name);
    RunOnDeliveryThread([result, failure, skipped] {
        if (CDeliveryServices* services = GetInstance())
            services->EndUnpack(result, failure, skipped);
    });
    return 0;
}

void CDeliveryServices::OnScriptFailed(int32_t result, const std::string& failure) {
    // A script that could not be written is the download's local write
    // failing, and is told as one: what has arrived stays for a resume.
    const bool notWritten = result == VSM_E_DISK_SPACE || result == VSM_E_MEDIA_WRITE;
    RunOnDeliveryThread([result, failure, notWritten] {
        if (CDeliveryServices* services = GetInstance())
            services->EndUnpack(
                result, notWritten
                            ? DownloadFailureText(result, CStatus::GetStatus()->GetDownloadFolder())
                            : failure);
    });
}

void CDeliveryServices::EndUnpack(int32_t result, const std::string& failure,
                                  std::vector<std::string> notRestored) {
    // The receipt still goes: the spool is whole, and no resume could restore
    // what was left out. Its outcome names what is missing.
    m_notRestored = std::move(notRestored);
    if (result == 0) {
        if (IServerCommunication* communication = GetServerCommunication())
            communication->CompleteDelivery();
        return;
    }
    // An unpack the log-off cancelled: whoever ended the receive (the user's
    // Cancel, a ticket handed over) says so; no unpack failed.
    if (result == DELIVERY_CANCELLED) {
        CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::EndUnpack");
        VSM_LOG(LOG_LEVEL_INFO, "The delivery's unpack was cancelled");
        return;
    }
    if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance()) {
        // Failed before the log-off, which keeps a failed delivery's state
        // file: the spool is whole, so a resume restores without fetching.
        if (VsmFailed(result))
            gluey->MarkFailed();
        // Refused as sent: no resume can mend it, so nothing of it stays.
        if (result == DELIVERY_TOO_LARGE || result == DELIVERY_REFUSED)
            gluey->AbandonReceive();
        gluey->Logoff(false);
        gluey->OnDeliveryFinished(result, failure.empty() ? std::string(kUnpackFailed) : failure);
    }
}

namespace {

bool SameFolder(const std::string& left, const std::string& right) {
    struct stat leftInfo {};
    struct stat rightInfo {};
    return ::stat(left.c_str(), &leftInfo) == 0 && ::stat(right.c_str(), &rightInfo) == 0 &&
           S_ISDIR(leftInfo.st_mode) && leftInfo.st_dev == rightInfo.st_dev &&
           leftInfo.st_ino == rightInfo.st_ino;
}

// The folder the kept state of this same receive (its ticket opened again)
// names, when the chosen location is that folder or holds it and it is still
// there to go on in; empty otherwise.
std::string KeptReceiveFolder(const std::string& key, const std::string& location,
                              const std::string& ticket) {
    std::string bytes;
    DeliveryReceiveState kept;
    if (key.empty() || !ReadStateFile(bytes) || !DecodeReceiveState(bytes, kept) ||
        FoldDeliveryKey(kept.key) != key || kept.downloadLocation.empty())
        return {};
    std::string folder = kept.downloadLocation;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!SameFolder(folder, location) &&
        !SameFolder(vsm::delivery::ParentFolderOf(folder), location))
        return {};
    struct stat info {};
    // Not through a link put in its place: that leads elsewhere.
    const bool usable = IsClaimedFolder(kept.downloadLocation) ||
                        (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ||
                        HoldsSingleFileWork(folder, ticket);
    return usable ? kept.downloadLocation : std::string();
}

} // namespace

int32_t CDeliveryServices::CreateDownloadFolder() {
    CStatus* status = CStatus::GetStatus();
    CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
    const std::string ticket = gluey ? gluey->GetTicket() : std::string();
    const std::string location = status->GetDeliveryLocation();
    // A receive goes on only in the folder its own state names: a resume's
    // is the location itself; every other receive makes a folder of its own.
    const std::string own = !gluey ? std::string()
                            : gluey->IsResuming()
                                ? location
                                : KeptReceiveFolder(gluey->GetReceiveKey(), location, ticket);
    DownloadFolderChoice choice;
    if (!own.empty()) {
        choice = ContinueDownloadFolder(own, status->GetDeliveryName(), ticket);
        if (choice.error != 0)
            return choice.error;
    } else {
        // Named in the state before it is made, so that a stop in between
        // leaves no folder that no state names; never in place of a record
        // kept from before, which the receive replaces only once it begins.
        const bool claims = gluey && !gluey->KeepsEarlierRecord();
        bool claimed = false;
        choice = ::CreateDownloadFolder(
            location, status->GetDeliveryName(), ticket, [&](const std::string& folder) {
                if (claims && ::SaveReceiveState({gluey->GetReceiveKey(), folder + "/"}))
                    claimed = true;
            });
        if (choice.error != 0) {
            if (claimed)
                DeleteStateFile();
            return choice.error;
        }
    }
    status->SetDeliveryLocation(choice.location);
    status->SetDownloadFolder(choice.downloadFolder);
    m_folderHold = std::move(choice.hold);
    m_downloadSpoolPath = choice.spoolPath;
    if (gluey)
        gluey->TxnHost().SetDownloadSpoolName(choice.spoolPath);
    return 0;
}

void CDeliveryServices::GetScriptFiles(std::string& spoolPath, std::string& scriptPath) const {
    if (!m_script)
        return;
    m_script->GetSpoolFilename(spoolPath);
    m_script->GetScriptFilename(scriptPath);
}

void CDeliveryServices::DiscardScript() {
    if (m_script)
        m_script->Discard();
    m_script.reset();
}

void CDeliveryServices::ReleaseScript() {
    m_script.reset();
}

std::string CDeliveryServices::RestoreScript(const std::string& spoolPath,
                                             const std::string& scriptPath) {
    // A catalogue read as empty would send a delivery nobody can unpack; a
    // spool that is gone is no lack of disk space.
    for (const auto& [path, what] : {std::pair{scriptPath, "catalogue"}, {spoolPath, "spool"}}) {
        struct stat info {};
        if (path.empty() || ::stat(path.c_str(), &info) != 0)
            return std::string("its ") + what + " file \"" + path + "\" is gone";
    }
    try {
        auto script = std::make_unique<CDeliveryScript>(spoolPath.c_str(), scriptPath.c_str());
        std::string problem;
        if (!script->HasValidCatalogue())
            problem = "its catalogue file \"" + scriptPath + "\" is damaged";
        else if (!script->HasValidSpool())
            problem = "its spool file \"" + spoolPath + "\" is damaged";
        if (!problem.empty()) {
            script->KeepFiles();
            return problem;
        }
        script->KeepFiles();
        m_script = std::move(script);
        return {};
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "The interrupted delivery's files cannot be read");
        return "its files cannot be read";
    }
}
