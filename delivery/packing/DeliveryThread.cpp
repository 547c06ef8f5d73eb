#include "delivery/packing/DeliveryThread.h"

#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/packing/DownloadFolder.h"
#include "delivery/packing/ExtractTarget.h"
#include "delivery/packing/IDeliveryServices.h"
#include "delivery/packing/LocalPathParts.h"
#include "delivery/packing/RestoredFiles.h"
#include "delivery/packing/SpoolDelivAdapter.h"
#include "delivery/packing/ZlibChunkCoder.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/PathNames.h"
#include "foundation/SpoolFile.h"
#include "persistence/ProcessManager.h"
#include "persistence/Status.h"
#include "platform/Thread.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

thread_local CDeliveryThread* t_running = nullptr;

std::string UnreadableReason(int error) {
    return error == ENOENT ? std::string("it does not exist") : std::string(std::strerror(error));
}

bool CanRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The bytes an object says it restores: its length, none for a folder.
int64_t AnnouncedLength(CDeliveryObject& object) {
    bool isFolder = false;
    uint32_t length = 0;
    if (object.FindProperty(PROP_DELIVERY_IS_FOLDER))
        object.GetBoolProperty(PROP_DELIVERY_IS_FOLDER, &isFolder);
    if (isFolder || object.GetUint32Property(PROP_LENGTH, &length) != VSM_OK)
        return 0;
    return length;
}

// An object's name as the user knows it: "sub/file.wav".
std::string ShownName(const std::string& stored) {
    std::string name = stored;
    std::replace(name.begin(), name.end(), '\\', '/');
    return !name.empty() && name[0] == '/' ? name.substr(1) : name;
}

std::string UnpackFailure(const std::string& what, bool anotherFolderMayHelp) {
    return "Couldn't unpack delivery.  " + what +
           (anotherFolderMayHelp ? "  Try receiving to another folder." : "");
}

std::string StoredName(CDeliveryObject& object) {
    char* path = nullptr;
    object.GetPathnameProperty(PROP_DELIVERY_PATH, &path);
    std::string name = path ? path : "";
    VsmDeallocate(path);
    return name.empty() ? object.GetDataName() : name;
}

} // namespace

CDeliveryThread::CDeliveryThread(int32_t progressId, DeliveryWorkCallback callback)
    : m_progressId(progressId), m_callback(callback) {
    t_running = this;
}

CDeliveryThread::~CDeliveryThread() {
    t_running = nullptr;
    if (!m_ownsScript)
        m_script.release();
}

CDeliveryThread* CDeliveryThread::GetRunning() {
    return t_running;
}

uint32_t CDeliveryThread::EntryProc(void* start) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryThread::EntryProc");
    std::unique_ptr<DeliveryThreadStart> job(static_cast<DeliveryThreadStart*>(start));
    int32_t result = VSM_OK;
    CProcessManager::GetProcessManager()->BeginCPUTask();
    try {
        CDeliveryThread thread(job->progressId, job->callback);
        thread.m_generation = job->generation;
        int32_t failure = VSM_OK;
        switch (job->mode) {
        case DELIVERY_MODE_PACK:
            failure = thread.ProcessPack(job->secondPath, job->generation);
            break;
        case DELIVERY_MODE_SCRIPT:
            failure = thread.ProcessScript(job->firstPath);
            break;
        case DELIVERY_MODE_UNPACK:
            vsm::platform::setCurrentThreadPriority(vsm::platform::ThreadPriority::AboveNormal);
            result = thread.ProcessUnpack(job->secondPath, job->firstPath);
            break;
        default:
            failure = VSM_E_UNKNOWN;
        }
        if (failure != VSM_OK) {
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Caught vesmar err = " << failure << " in CDeliveryThread::EntryProc");
            result = failure;
        }
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught unknown exception in CDeliveryThread::EntryProc");
        result = VSM_E_UNKNOWN;
    }
    CProcessManager::GetProcessManager()->EndCPUTask();
    const uint64_t generation = job->generation;
    job.reset();
    CDeliveryWorkerControl::GetInstance()->OnThreadFinished(result, generation);
    return 0;
}

int32_t CDeliveryThread::ProcessPack(const std::string& path, uint64_t generation) {
    m_script = std::make_unique<CDeliveryScript>();
    m_ownsScript = true;
    m_generation = generation;
    m_root = path;
    m_entries = 0;
    m_inlineBytes = 0;
    int64_t total = 0;
    // A pack that fails hands nothing over; a refused one says why.
    auto abandon = [&] {
        m_script->Discard();
        IDeliveryServices* services = IDeliveryServices::GetInstance();
        if (!m_refusal.empty() && services) {
            if (m_packFailed)
                services->OnPackFailed(m_refusal, generation);
            else
                services->OnPackRefused(m_refusal, generation);
        }
    };
    int32_t added = VSM_OK;
    bool isFolder = false;
    try {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // Nothing may be priced and sent as an empty file in its place.
            m_refusal = "\"" + path + "\" cannot be sent: " + UnreadableReason(errno) + ".";
            added = VSM_E_FILE_NOT_FOUND;
        } else if (S_ISDIR(info.st_mode)) {
            isFolder = true;
            added = AddFolder(path, total);
        } else if (!S_ISREG(info.st_mode)) {
            // A device or pipe read as a file would arrive empty.
            m_refusal = "\"" + path + "\" cannot be sent: it is neither a file nor a folder.";
            added = VSM_E_NOT_SUPPORTED;
        } else {
            added = AddFile(path, total);
        }
    } catch (...) {
        abandon();
        throw;
    }
    if (added == VSM_OK && isFolder && m_entries == 0 && !PackStopped()) {
        // Every recipient refuses a delivery without a single entry.
        m_refusal = "\"" + path +
                    "\" cannot be sent: the folder is empty; there is nothing in it "
                    "to deliver.";
        added = VSM_E_NOT_SUPPORTED;
    }
    if (added == VSM_OK && !PackStopped())
        if (const int32_t finished = m_script->FinishCatalogue(); finished != VSM_OK)
            added = CatalogueNotWritten(finished);
    if (added != VSM_OK) {
        abandon();
        return added;
    }
    if (PackStopped()) {
        m_script->Discard();
        return DELIVERY_CANCELLED;
    }
    IDeliveryServices* services = IDeliveryServices::GetInstance();
    if (!services) {
        m_script->Discard();
        return VSM_E_UNKNOWN;
    }
    m_ownsScript = false;
    services->OnPackComplete(std::move(m_script), total, generation);
    return VSM_OK;
}

bool CDeliveryThread::PackStopped() const {
    const CDeliveryWorkerControl* control = CDeliveryWorkerControl::GetInstance();
    return control->IsCancelled() || (m_generation != 0 && !control->IsCurrent(m_generation));
}

int32_t CDeliveryThread::AddFile(const std::string& path, int64_t& total) {
    struct stat info {};
    uint64_t size = 0;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        size = static_cast<uint64_t>(info.st_size);
    if (size > std::numeric_limits<uint32_t>::max()) {
        VSM_LOG(LOG_LEVEL_ERROR,
                path << " has " << size << " bytes; a delivery carries files below 4 GiB");
        // Refused by name, or the send would wait for a pack that never ends.
        m_refusal = "\"" + PathBelowFolder(path, m_root) + "\" cannot be sent: it has " +
                    std::to_string(size) + " bytes; a delivery carries files below 4 GiB.";
        return VSM_E_NOT_SUPPORTED;
    }
    // A file the upload could not read would arrive empty or not at all.
    if (S_ISREG(info.st_mode) && !CanRead(path)) {
        const int error = errno;
        VSM_LOG(LOG_LEVEL_ERROR, "Cannot read " << path << ": " << std::strerror(error));
        m_refusal = "\"" + PathBelowFolder(path, m_root) +
                    "\" cannot be read: " + std::strerror(error) + ".  Nothing was sent.";
        return VSM_E_FILE_NOT_FOUND;
    }
    // Found readable above: its size is the catalogue's (asking again cost
    // two more calls to the system per file).
    // The kind is kept, so that one changed before the file is sent is seen.
    const uint8_t kind = S_ISDIR(info.st_mode) ? DELIVERY_KIND_FOLDER : DELIVERY_KIND_FILE;
    if (const int32_t written = m_script->WriteScriptEntry(path, static_cast<uint32_t>(size), kind);
        written != VSM_OK)
        return CatalogueNotWritten(written);
    if (IDeliveryServices* services = IDeliveryServices::GetInstance()) {
        const size_t slash = path.find_last_of('/');
        services->OnPackingFile(slash == std::string::npos ? path : path.substr(slash + 1),
                                m_generation);
    }
    total += static_cast<int64_t>(size);
    ++m_entries;
    if (size < CDeliveryObject::kInlineLimit)
        m_inlineBytes += static_cast<int64_t>(size);
    // Refused now, or it would fail once priced and created, and on every
    // resume.
    if (CSpoolFile::kHeaderSize + m_inlineBytes + m_script->GetStoredOverhead() >
        DELIVERY_MAX_SPOOL_BYTES) {
        VSM_LOG(LOG_LEVEL_ERROR, "The spool would pass " << DELIVERY_MAX_SPOOL_BYTES << " bytes");
        m_refusal = "\"" + m_root +
                    "\" cannot be sent: its files smaller than 128 KB travel together in one "
                    "spool, which would hold more than the " +
                    std::to_string(DELIVERY_MAX_SPOOL_BYTES) +
                    " bytes (2 GiB) a delivery's spool holds.  Send it in parts.";
        return VSM_E_NOT_SUPPORTED;
    }
    return VSM_OK;
}

int32_t CDeliveryThread::CatalogueNotWritten(int32_t code) {
    const std::string folder = vsm::platform::privateTempFolder();
    VSM_LOG(LOG_LEVEL_ERROR, "The catalogue could not be written in " << folder << ": " << code);
    m_packFailed = true;
    m_refusal =
        code == VSM_E_DISK_SPACE
            ? "Nothing was sent: the disk is full; nothing more can be written in " + folder + "."
            : "Nothing was sent: the delivery's catalogue could not be written in " + folder + ".";
    return code;
}

int32_t CDeliveryThread::AddFolder(const std::string& folder, int64_t& total) {
    std::vector<std::string> names;
    {
        DIR* listing = ::opendir(folder.c_str());
        if (!listing) {
            const int error = errno;
            VSM_LOG(LOG_LEVEL_ERROR, "Cannot list " << folder << ": " << std::strerror(error));
            m_refusal = "\"" + PathBelowFolder(folder, m_root) +
                        "\" cannot be read: " + std::strerror(error) + ".  Nothing was sent.";
            return VSM_E_UNKNOWN;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (PackStopped())
            return VSM_OK;
        const std::string child = folder + "/" + name;
        struct stat info {};
        if (::lstat(child.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            VSM_LOG(LOG_LEVEL_WARNING, "Not delivering " << child << ": a link or gone");
            // The sender is told which links stay behind, before the price.
            if (S_ISLNK(info.st_mode))
                if (IDeliveryServices* services = IDeliveryServices::GetInstance())
                    services->OnPackingLeftOut(child, m_generation);
            continue;
        }
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            // A pipe, socket or device read as a file would arrive empty.
            VSM_LOG(LOG_LEVEL_ERROR, "Refusing to deliver " << child << ": not a file or folder");
            m_refusal = "\"" + PathBelowFolder(child, m_root) +
                        "\" cannot be sent: it is neither a file nor a folder.";
            return VSM_E_NOT_SUPPORTED;
        }
        if (name.find('\\') != std::string::npos) {
            // The stored path separates its parts with backslashes: such a
            // name would arrive as folders.
            const std::string shown = child.substr(std::min(child.size(), m_root.size() + 1));
            VSM_LOG(LOG_LEVEL_ERROR, "Refusing to deliver " << child << ": a backslash in a name");
            m_refusal = "\"" + shown +
                        "\" cannot be sent: a delivery cannot carry a name holding \"\\\".  "
                        "Rename it and choose again.";
            return VSM_E_NOT_SUPPORTED;
        }
        if (folder == m_root && vsm::delivery::IsDriveName(name)) {
            // Its path would start with a drive: every recipient refuses such
            // a delivery whole.
            VSM_LOG(LOG_LEVEL_ERROR, "Refusing to deliver " << child << ": a drive's name");
            m_refusal = "\"" + name +
                        "\" cannot be sent: a recipient would take the name for a drive.  "
                        "Rename it and choose again.";
            return VSM_E_NOT_SUPPORTED;
        }
        if (const int32_t added = AddFile(child, total); added != VSM_OK)
            return added;
        if (S_ISDIR(info.st_mode))
            if (const int32_t added = AddFolder(child, total); added != VSM_OK)
                return added;
    }
    return VSM_OK;
}

int32_t CDeliveryThread::ProcessScript(const std::string& spoolPath) {
    IDeliveryServices* services = IDeliveryServices::GetInstance();
    if (!services)
        return VSM_E_UNKNOWN;
    std::unique_ptr<CDeliveryScript> script;
    int32_t processed = VSM_E_UNKNOWN;
    try {
        script = std::make_unique<CDeliveryScript>(spoolPath.c_str());
        processed = script->Process(m_callback);
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught unknown exception in CDeliveryThread::ProcessScript");
        processed = VSM_E_UNKNOWN;
    }
    if (processed == VSM_OK) {
        services->OnScriptProcessed(std::move(script));
        return VSM_OK;
    }
    // The downloaded spool stays for another attempt.
    if (script)
        script->KeepFiles();
    // A cancel ends the delivery where it was asked for; any other failure
    // ends it here, or the receive would wait for a step that never comes.
    if (processed != DELIVERY_CANCELLED)
        services->OnScriptFailed(processed,
                                 UnpackFailure(processed == DELIVERY_NOT_A_SPOOL
                                                   ? "The delivery cannot be read with this key."
                                                   : "The delivery's data is damaged.",
                                               false));
    return processed;
}

int32_t CDeliveryThread::ProcessUnpack(const std::string& scriptPath,
                                       const std::string& spoolPath) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryThread::ProcessUnpack");
    IDeliveryServices* services = IDeliveryServices::GetInstance();
    std::vector<std::string> skipped;
    std::string failure;
    int32_t result = VSM_OK;
    try {
        result = Unpack(scriptPath, spoolPath, services, skipped, failure);
        if (result != VSM_OK)
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Caught VsmError " << result << " in CDeliveryThread::ProcessUnpack");
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught unknown exception in CDeliveryThread::ProcessUnpack");
        result = VSM_E_UNKNOWN;
    }
    return services ? services->OnUnpackComplete(result, skipped, failure) : result;
}

int32_t CDeliveryThread::Unpack(const std::string& scriptPath, const std::string& spoolPath,
                                IDeliveryServices* services, std::vector<std::string>& skipped,
                                std::string& failure) {
    CStatus* status = CStatus::GetStatus();
    const std::string destination = status->GetDeliveryLocation();
    vsm::delivery::RestoredFiles restored(
        scriptPath.empty() ? std::string()
                           : vsm::delivery::RestoredFiles::RecordPathOf(scriptPath));
    DeliveryExtractPlace place;
    place.dataFolder = status->GetDownloadFolder();
    place.restored = &restored;
    place.ownsDestination = services && services->OwnsDownloadFolder();
    const int64_t announced = services ? services->GetAnnouncedSize() : -1;

    // One coder for every file of the unpack; declared first, it outlives
    // the objects that use it.
    vsm::delivery::ZlibChunkCoder coder;
    // The chosen file itself takes the place of the folder that holds the
    // spool: it is restored once the spool and script are gone.
    std::unique_ptr<CDeliveryObject> chosenFile;
    {
        CSpoolFile spool(spoolPath, CSpoolFile::MODE_READ);
        spool.SetKeep(true);
        CSpoolDelivAdapter adapter(&spool);
        const int32_t count = spool.GetRecordCount();
        // Every delivery holds at least what was chosen to send: a file
        // that is not a spool, or a spool without records, is no
        // delivery, and an empty folder must not pass for one.
        if (count <= 0) {
            VSM_LOG(LOG_LEVEL_ERROR, "The downloaded spool holds no delivery");
            return VSM_E_UNKNOWN;
        }
        // A spool that cannot be read to its end restores nothing, nor one
        // with a name that would leave the destination, nor
        // one that restores more than the recipient was told and made
        // room for (each object restores no more than its length). The
        // sender's files may grow while it sends, by as much as a send
        // lets them.
        int64_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            CDeliveryObject object(m_progressId, m_callback);
            if (const int32_t read = adapter.ReadObject(&object); read != VSM_OK) {
                failure = UnpackFailure("The delivery's data is damaged.", false);
                return read;
            }
            if (!object.HasSafeName()) {
                VSM_LOG(LOG_LEVEL_ERROR, "Refusing a delivered path that leaves its folder");
                failure = UnpackFailure(
                    "\"" + ShownName(StoredName(object)) +
                        "\" could not be restored: " + CDeliveryObject::kLeavesFolderText + ".",
                    false);
                return DELIVERY_REFUSED;
            }
            total += AnnouncedLength(object);
        }
        if (announced >= 0 && total - DELIVERY_MAX_SIZE_CHANGE > announced) {
            VSM_LOG(LOG_LEVEL_ERROR,
                    "The spool restores " << total << " bytes of a delivery of " << announced);
            failure = UnpackFailure("It would restore " + std::to_string(total) +
                                        " bytes, more than the " + std::to_string(announced) +
                                        " bytes it was announced with.",
                                    false);
            return DELIVERY_TOO_LARGE;
        }
        spool.SetPosition(CSpoolFile::kHeaderSize);
        for (int32_t i = 0; i < count; ++i) {
            auto object = std::make_unique<CDeliveryObject>(m_progressId, m_callback);
            if (const int32_t read = adapter.ReadObject(object.get()); read != VSM_OK)
                return read;
            object->SetExtractPlace(&place);
            object->SetChunkCoder(&coder);
            if (object->IsRoot()) {
                if (chosenFile || count != 1) {
                    // only a single-file delivery has one
                    failure = UnpackFailure("The delivery's data is damaged.", false);
                    return VSM_E_UNKNOWN;
                }
                chosenFile = std::move(object);
                continue;
            }
            if (const int32_t extracted = Extract(*object, destination, skipped, failure);
                extracted != VSM_OK)
                return extracted;
        }
    }
    // The spool, script and restore record stay until the receipt is
    // answered: a receive stopped before that is resumed from them, and
    // restores nothing twice. The chosen file takes the place of the folder
    // that holds them, so they move aside first.
    if (chosenFile) {
        MoveWorkFilesAside(destination, scriptPath, spoolPath, place, restored);
        if (const int32_t extracted = Extract(*chosenFile, destination, skipped, failure);
            extracted != VSM_OK)
            return extracted;
    }
    for (const std::string& name : skipped)
        VSM_LOG(LOG_LEVEL_WARNING, "Skipped " << name << ": it cannot be restored here");
    return VSM_OK;
}

void CDeliveryThread::MoveWorkFilesAside(const std::string& destination,
                                         const std::string& scriptPath,
                                         const std::string& spoolPath, DeliveryExtractPlace& place,
                                         vsm::delivery::RestoredFiles& restored) {
    // A resumed receive may find them aside already.
    if (place.dataFolder != destination + "/")
        return;
    const std::string aside = SingleFileWorkFolder(destination);
    // A folder holding anything else stays, and the file lands beside it.
    const bool onlyOwn = HoldsOnlyReceiveFiles(destination, vsm::delivery::BaseNameOf(spoolPath));
    if (onlyOwn && ::renameat2(AT_FDCWD, destination.c_str(), AT_FDCWD, aside.c_str(),
                               RENAME_NOREPLACE) == 0) {
        place.dataFolder = aside + "/";
        // Still open, the record goes on in its new place.
        restored.MovedTo(vsm::delivery::RestoredFiles::RecordPathOf(
            aside + "/" + vsm::delivery::BaseNameOf(scriptPath)));
        return;
    }
    VSM_LOG(LOG_LEVEL_WARNING, "Not moving "
                                   << destination << " aside to " << aside << ": "
                                   << (onlyOwn ? std::strerror(errno) : "it holds other files"));
    // As before there was a place aside: nothing is kept to resume from.
    std::remove(scriptPath.c_str());
    std::remove(spoolPath.c_str());
    restored.Remove();
}

int32_t CDeliveryThread::Extract(CDeliveryObject& object, const std::string& destination,
                                 std::vector<std::string>& skipped, std::string& failure) {
    const int32_t extracted = object.ExtractFile(destination);
    if (extracted == VSM_E_MAC_ONLY_FILE) {
        // Named as the user will look for it: the chosen file itself goes
        // by the place it was to take.
        skipped.push_back(object.IsRoot() ? vsm::delivery::BaseNameOf(destination)
                                          : ShownName(StoredName(object)));
        return VSM_OK;
    }
    // A cancelled restore is no failure to explain.
    if (extracted != VSM_OK && extracted != DELIVERY_CANCELLED) {
        const DeliveryExtractFailure& why = object.GetExtractFailure();
        failure = UnpackFailure("\"" + ShownName(StoredName(object)) +
                                    "\" could not be restored: " + why.reason + ".",
                                why.anotherFolderMayHelp);
    }
    return extracted;
}
