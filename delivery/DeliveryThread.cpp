/*
 * Runs a delivery's long jobs on a worker thread: packing a file or folder into a script,
 * processing a downloaded script, and unpacking a downloaded spool. EntryProc takes over the start
 * record, runs the job for its mode, turns exceptions into a result code and reports that code
 * with the job's generation to CDeliveryWorkerControl. The products go to IDeliveryServices, which
 * receives the finished scripts and the unpack result. Packing polls for cancellation between
 * entries, and a stopped pack hands nothing over.
 */
#include "delivery/DeliveryThread.h"

#include "delivery/DeliveryObject.h"
#include "delivery/DeliveryScript.h"
#include "delivery/DeliveryWorkerControl.h"
#include "delivery/IDeliveryServices.h"
#include "delivery/SpoolDelivAdapter.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/SpoolFile.h"
#include "persistence/ProcessManager.h"
#include "persistence/Status.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace {

// Each thread has its own pointer, set by the constructor and cleared by the destructor, so
// GetRunning gives null on a thread without a running job.
thread_local CDeliveryThread* t_running = nullptr;

// Digest texts of the entries the receiving script records.
std::set<std::string> RecordedDigests(const std::string& scriptPath) {
    std::set<std::string> recorded;
    if (!CPersistentFile::FileExists(scriptPath))
        return recorded;
    CSpoolFile script(scriptPath, CSpoolFile::MODE_READ);
    // The script is only read here; ProcessUnpack removes the file itself once the records are
    // restored.
    script.SetKeep(true);
    CSpoolDelivAdapter adapter(&script);
    for (int32_t i = 0; i < script.GetRecordCount(); ++i) {
        DeliveryScriptEntry entry;
        // Marked entries count as recorded too. An entry that is not found is passed over, while
        // any other code ends the scan and keeps the digests gathered so far.
        const int32_t read = adapter.ReadScriptEntry(entry);
        if (read == VSM_OK || read == DELIVERY_ENTRY_MARKED)
            recorded.insert(entry.digestText);
        else if (read != VSM_E_OBJECT_NOT_FOUND)
            break;
    }
    return recorded;
}

std::string StoredName(CDeliveryObject& object) {
    char* path = nullptr;
    // The getter hands back a buffer that is freed here after copying. An empty or missing path
    // falls back to the data name.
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
    // Once ProcessPack has offered the script to the services, a pointer still held is let go
    // without deleting, because the script is no longer this object's.
    if (!m_ownsScript)
        m_script.release();
}

CDeliveryThread* CDeliveryThread::GetRunning() {
    return t_running;
}

uint32_t CDeliveryThread::EntryProc(void* start) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryThread::EntryProc");
    // The raw pointer is owned from here on, so the start record is freed however the job ends.
    std::unique_ptr<DeliveryThreadStart> job(static_cast<DeliveryThreadStart*>(start));
    int32_t result = VSM_OK;
    CProcessManager::GetProcessManager()->BeginCPUTask();
    try {
        // The object lives inside the try block, so it is destroyed and GetRunning is null again
        // before the result is reported below.
        CDeliveryThread thread(job->progressId, job->callback);
        thread.m_generation = job->generation;
        switch (job->mode) {
        case DELIVERY_MODE_PACK:
            thread.ProcessPack(job->secondPath, job->generation);
            break;
        case DELIVERY_MODE_SCRIPT:
            thread.ProcessScript(job->firstPath);
            break;
        case DELIVERY_MODE_UNPACK:
            vsm::platform::setCurrentThreadPriority(vsm::platform::ThreadPriority::AboveNormal);
            // For this mode secondPath is the script and firstPath the spool; the order of the
            // arguments is intended.
            result = thread.ProcessUnpack(job->secondPath, job->firstPath);
            break;
        default:
            throw VSM_E_UNKNOWN;
        }
    } catch (int32_t code) {
        VSM_LOG(LOG_LEVEL_ERROR,
                "Caught vesmar err = " << code << " in CDeliveryThread::EntryProc");
        result = code;
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught unknown exception in CDeliveryThread::EntryProc");
        result = VSM_E_UNKNOWN;
    }
    // The handlers above swallow every exception from the job, so this call balances BeginCPUTask
    // after a failure too.
    CProcessManager::GetProcessManager()->EndCPUTask();
    // Copied first because the report needs it after the start record is gone.
    const uint64_t generation = job->generation;
    job.reset();
    CDeliveryWorkerControl::GetInstance()->OnThreadFinished(result, generation);
    return 0;
}

void CDeliveryThread::ProcessPack(const std::string& path, uint64_t generation) {
    m_script = std::make_unique<CDeliveryScript>();
    m_ownsScript = true;
    m_generation = generation;
    int64_t total = 0;
    try {
        struct stat info {};
        // stat follows links, so a chosen link to a folder is packed as that folder, unlike links
        // found inside a folder.
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            AddFolder(path, total);
        else
            AddFile(path, total);
    } catch (...) {
        m_script->Discard();
        throw;
    }
    // AddFolder returns quietly when stopped, so without this second check a partial script would
    // pass for a complete one.
    if (PackStopped()) {
        m_script->Discard();
        throw DELIVERY_CANCELLED;
    }
    IDeliveryServices* services = IDeliveryServices::GetInstance();
    if (!services) {
        m_script->Discard();
        throw VSM_E_UNKNOWN;
    }
    m_ownsScript = false;
    services->OnPackComplete(std::move(m_script), total, generation);
}

bool CDeliveryThread::PackStopped() const {
    const CDeliveryWorkerControl* control = CDeliveryWorkerControl::GetInstance();
    // Generation 0 skips the second test, leaving only cancellation. Otherwise a pack also stops
    // once its generation is no longer the current one.
    return control->IsCancelled() || (m_generation != 0 && !control->IsCurrent(m_generation));
}

void CDeliveryThread::AddFile(const std::string& path, int64_t& total) {
    struct stat info {};
    // The size stays 0 for anything but a regular file, so a folder gets an entry but adds nothing
    // to the total.
    uint64_t size = 0;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        size = static_cast<uint64_t>(info.st_size);
    // 4294967295 bytes still pass; one byte more throws before an entry is written.
    if (size > std::numeric_limits<uint32_t>::max()) {
        VSM_LOG(LOG_LEVEL_ERROR,
                path << " has " << size << " bytes; a delivery carries files below 4 GiB");
        throw VSM_E_NOT_SUPPORTED;
    }
    if (const int32_t written = m_script->WriteScriptEntry(path); written != VSM_OK)
        throw written;
    if (IDeliveryServices* services = IDeliveryServices::GetInstance()) {
        const size_t slash = path.find_last_of('/');
        services->OnPackingFile(slash == std::string::npos ? path : path.substr(slash + 1),
                                m_generation);
    }
    total += static_cast<int64_t>(size);
}

void CDeliveryThread::AddFolder(const std::string& folder, int64_t& total) {
    // All names are collected and the listing closed before descending, so deep trees do not hold
    // a directory handle open per level.
    std::vector<std::string> names;
    {
        DIR* listing = ::opendir(folder.c_str());
        if (!listing) {
            VSM_LOG(LOG_LEVEL_ERROR, "Cannot list " << folder << ": " << std::strerror(errno));
            throw VSM_E_UNKNOWN;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(listing);
    }
    // readdir promises no order; sorting makes the entry order repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (PackStopped())
            return;
        const std::string child = folder + "/" + name;
        struct stat info {};
        // lstat looks at the link itself, so links are neither followed out of the folder nor into
        // a loop. If it fails, info stays zeroed and the child is logged but not reported as left
        // out.
        if (::lstat(child.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            VSM_LOG(LOG_LEVEL_WARNING, "Not delivering " << child << ": a link or gone");
            // The sender is told which links stay behind, before the price.
            if (S_ISLNK(info.st_mode))
                if (IDeliveryServices* services = IDeliveryServices::GetInstance())
                    services->OnPackingLeftOut(child, m_generation);
            continue;
        }
        // A folder's own entry is written before those of its children, so an empty folder is
        // carried as well.
        AddFile(child, total);
        if (S_ISDIR(info.st_mode))
            AddFolder(child, total);
    }
}

void CDeliveryThread::ProcessScript(const std::string& spoolPath) {
    // The script moves to the services only after Process returns. On an exception it is destroyed
    // here, and the code travels on to EntryProc.
    auto script = std::make_unique<CDeliveryScript>(spoolPath.c_str());
    try {
        script->Process(m_callback);
    } catch (...) {
        // The downloaded spool stays for another attempt.
        script->KeepFiles();
        throw;
    }
    if (IDeliveryServices* services = IDeliveryServices::GetInstance())
        services->OnScriptProcessed(std::move(script));
    else
        throw VSM_E_UNKNOWN;
}

int32_t CDeliveryThread::ProcessUnpack(const std::string& scriptPath,
                                       const std::string& spoolPath) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryThread::ProcessUnpack");
    IDeliveryServices* services = IDeliveryServices::GetInstance();
    std::vector<std::string> skipped;
    int32_t result = VSM_OK;
    try {
        CStatus* status = CStatus::GetStatus();
        const std::string destination = status->GetDeliveryLocation();
        DeliveryExtractPlace place;
        place.dataFolder = status->GetDownloadFolder();
        // Collected before anything is extracted, as the script file is removed further down.
        place.recorded = RecordedDigests(scriptPath);
        place.ownsDestination = services && services->OwnsDownloadFolder();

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
                throw VSM_E_UNKNOWN;
            }
            // A spool that cannot be read to its end restores nothing.
            for (int32_t i = 0; i < count; ++i) {
                // This first pass reads into throwaway objects just to prove that every record is
                // readable.
                CDeliveryObject object(m_progressId, m_callback);
                if (const int32_t read = adapter.ReadObject(&object); read != VSM_OK)
                    throw read;
            }
            // The first pass left the position behind the last record; go back to the first one,
            // right after the header.
            spool.SetPosition(CSpoolFile::kHeaderSize);
            for (int32_t i = 0; i < count; ++i) {
                auto object = std::make_unique<CDeliveryObject>(m_progressId, m_callback);
                if (const int32_t read = adapter.ReadObject(object.get()); read != VSM_OK)
                    throw read;
                object->SetExtractPlace(place);
                if (object->IsRoot()) {
                    if (chosenFile || count != 1)
                        throw VSM_E_UNKNOWN; // only a single-file delivery has one
                    chosenFile = std::move(object);
                    continue;
                }
                // A Mac-only file does not fail the delivery: its name is noted and the loop goes
                // on. Any other error ends the unpacking.
                const int32_t extracted = object->ExtractFile(destination);
                if (extracted == VSM_E_MAC_ONLY_FILE)
                    skipped.push_back(StoredName(*object));
                else if (extracted != VSM_OK)
                    throw extracted;
            }
        }
        // Reached only when the loop succeeded, and after the block above has closed the spool. An
        // earlier error leaves both files in place.
        std::remove(scriptPath.c_str());
        std::remove(spoolPath.c_str());
        if (chosenFile) {
            const int32_t extracted = chosenFile->ExtractFile(destination);
            if (extracted == VSM_E_MAC_ONLY_FILE)
                skipped.push_back(StoredName(*chosenFile));
            else if (extracted != VSM_OK)
                throw extracted;
        }
        for (const std::string& name : skipped)
            VSM_LOG(LOG_LEVEL_WARNING, "Skipped " << name << ": it cannot be restored here");
    } catch (int32_t code) {
        VSM_LOG(LOG_LEVEL_ERROR,
                "Caught VsmError " << code << " in CDeliveryThread::ProcessUnpack");
        result = code;
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught unknown exception in CDeliveryThread::ProcessUnpack");
        result = VSM_E_UNKNOWN;
    }
    // Errors were turned into a code above, so the services hear of failures too. Their return
    // value becomes the job's result; without services the code itself is returned.
    return services ? services->OnUnpackComplete(result, skipped) : result;
}
