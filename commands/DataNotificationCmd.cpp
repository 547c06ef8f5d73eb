#include "commands/DataNotificationCmd.h"

#include "channel/CmdLogScope.h"
#include "channel/SpoolPathCheck.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/CommandClassIds.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/MediaClassId.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "persistence/SpoolObjAdaptor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/CmdServices.h"
#include "commands/IEventQueueHandler.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VqsProject.h"

namespace {

// A whole project's load on this thread, ended once: by the command when it
// has read the spool, or as a load that failed when an exception leaves it.
class CProjectLoadScope {
public:
    CProjectLoadScope(ICmdServices* services, bool load) : m_services(load ? services : nullptr) {
        if (m_services)
            m_services->BeginProjectLoad();
    }
    ~CProjectLoadScope() { End(false); }
    CProjectLoadScope(const CProjectLoadScope&) = delete;
    CProjectLoadScope& operator=(const CProjectLoadScope&) = delete;

    void End(bool whole) {
        if (ICmdServices* services = std::exchange(m_services, nullptr))
            services->EndProjectLoad(whole);
    }

private:
    ICmdServices* m_services;
};

// A record of media a project load received, and the bytes it owns until
// the received-media queue takes them.
struct HeldMedia {
    CSpoolObject record;
    std::unique_ptr<CPersistentMemoryBuffer> bytes;
};

} // namespace

int32_t CDataNotificationCmd::Execute() {
    CCmdLogScope scope("CDataNotificationCmd::Execute");
    ICmdServices* services = GetCmdServices();
    const bool spoolThere = CPersistentFile::FileExists(GetSpoolFilename());
    // Whatever happens below, the spool is read once: a spool opened for
    // reading deletes its file when it goes.
    CSpoolFile spool(GetSpoolFilename(), CSpoolFile::MODE_READ);
    spool.ReopenForReading();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    IVsmNotifications2* host = services->GetNotifications2();
    const int32_t count = spool.GetRecordCount();
    // The count is the spool's own word, so room is made for no more records
    // than its bytes could hold, each at least a tag, a length and a head.
    constexpr int64_t kSmallestRecord = 2 * sizeof(uint32_t) + CSpoolObjAdaptor::kHeadLength;
    const int64_t room = (spool.GetSize64() - CSpoolFile::kHeaderSize) / kSmallestRecord;
    services->ExpectObjects(
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(room, 0), count)));
    CSpoolObjAdaptor reader(&spool);
    // One store holds each record's object stream in turn.
    CPersistentMemoryBuffer body(CSpoolObjAdaptor::kDataGrowth);
    // The spool's notifications are staged together once it is applied.
    std::optional<CStagingBatch> batch(std::in_place);
    // A whole project is announced only when every record of it was taken.
    CProjectLoadScope projectLoad(services, IsProjectLoad());
    int32_t refused = 0;
    // The first record the reader refused (counted from 1), or 0.
    int32_t damaged = 0;
    int32_t read = 0;
    std::vector<HeldMedia> heldMedia;
    for (int32_t index = 0; index < count; ++index) {
        CSpoolObject record;
        const int32_t result = reader.ReadRecordInto(record, body);
        if (result != VSM_OK) {
            // What follows a record the reader refuses cannot be trusted.
            VSM_LOG(LOG_LEVEL_ERROR, "Record " << index + 1 << " of " << count
                                               << " refused, error = " << result
                                               << "; the rest of the spool is skipped");
            refused += count - index;
            damaged = index + 1;
            break;
        }
        ++read;
        if (record.m_flags == CSpoolObject::kInlineMidiFlag) {
            record.m_type = DATA_CREATE_START;
            // The received-media queue takes the media over: a store of its own,
            // as large as the media (the shared one keeps the largest record's
            // room, and a copy of it would too).
            auto media = std::make_unique<CPersistentMemoryBuffer>(CSpoolObjAdaptor::kDataGrowth);
            const auto size = static_cast<unsigned int>(body.GetSize());
            if (media->Write(body.GetBuffer(), 1, size) != size) {
                VSM_LOG(LOG_LEVEL_ERROR, "Record " << index + 1 << " of " << count
                                                   << ": no memory for its media; skipped");
                ++refused;
                continue;
            }
            media->SetPosition(0);
            // A project load's media reaches the cache only once the load is
            // whole: one that fails leaves the cache as it found it.
            if (IsProjectLoad()) {
                record.m_data = media.get();
                heldMedia.push_back({record, std::move(media)});
            } else {
                record.m_data = media.release();
                services->QueueReceivedMedia(record);
            }
            services->QueueDataNotification(record);
        } else if (record.m_type == DATA_SPOOL_MEDIA_FILE) {
            // Media on disk is announced as media: a record of another class
            // would reach the host as the creation of an object that does not
            // exist.
            if (record.m_classId != CLSID_MEDIA) {
                VSM_LOG(LOG_LEVEL_ERROR, "Record " << index + 1 << " of " << count
                                                   << " is disk media of a class that holds none;"
                                                      " skipped");
                ++refused;
                continue;
            }
            record.m_type = DATA_CREATE_START;
            services->QueueDataNotification(record);
        } else if (record.m_type == DATA_DELETE) {
            if (services->FindLiveObject(record.m_objectId))
                services->ApplyObjectChange(record.m_objectId, record.m_parentId, record.m_classId,
                                            VESMAR_OBJ_DLOAD_DELETE, nullptr, false);
        } else if (!services->ApplyObjectChange(record.m_objectId, record.m_parentId,
                                                record.m_classId, VESMAR_OBJ_DLOAD_CREATE,
                                                record.m_data, IsProjectLoad())) {
            ++refused;
        }
    }
    // Records past those the header counts were never read: a header that
    // counts too few is as damaged as a record that cannot be read, and what
    // it left out would be lost without a word.
    const bool uncounted = damaged == 0 && spool.GetBytesRemaining() > 0;
    // A project load that brought no record at all did not load the project.
    const bool broughtNothing = IsProjectLoad() && read == 0;
    const bool whole = refused == 0 && !broughtNothing && !uncounted;
    if (IsProjectLoad() && whole) {
        // Read whole: the host may remove a new project on another thread.
        CId projectId = CId::NoId();
        {
            const CObjectRegistry::ReadSection reading;
            if (CVqsProject* project = CVqsProject::GetActiveProject())
                projectId = project->GetObjectId();
        }
        if (!!projectId)
            services->ApplyObjectChange(projectId, CId::NoId(), INTERNAL_CLSID_VESMAR_PROJECT,
                                        VESMAR_OBJ_DLOAD_UPDATE, nullptr, true);
    }
    projectLoad.End(whole);
    if (whole) {
        for (HeldMedia& media : heldMedia) {
            media.record.m_data = media.bytes.release();
            services->QueueReceivedMedia(media.record);
        }
    }
    batch.reset();
    IEventQueueHandler* queue = IEventQueueHandler::GetEventQueueHandler();
    if (host)
        host->OnBeginDataNotifications(queue ? queue->GetStagedCount() : 0);
    if (!ServicesStillExist(services))
        return VSM_S_CMD_EXECUTED;
    if (queue)
        queue->SendDataNotifications();
    if (host)
        host->OnEndDataNotifications();
    std::string failure;
    if (broughtNothing) {
        // Not an empty project: the download failed.
        // A header that counts no record before bytes of records is damaged.
        const bool spoolDamaged =
            !spool.HasValidHeader() || spool.GetSize64() > CSpoolFile::kHeaderSize;
        failure = std::string("The session's project could not be loaded: its download ") +
                  (!spoolThere    ? "is gone."
                   : spoolDamaged ? "is damaged."
                                  : "holds no record.");
    } else if (IsProjectLoad() && refused != 0) {
        // Not a complete project missing objects: the download failed.
        failure = "The session's project could not be loaded: " + std::to_string(refused) + " of " +
                  std::to_string(count) + " records were damaged and refused.";
    } else if (IsProjectLoad() && uncounted) {
        failure = "The session's project could not be loaded: its download is damaged, holding "
                  "records past the " +
                  std::to_string(count) + " its header counts, which were refused.";
    } else if (uncounted) {
        failure = "A change received from the session was applied only in part: its download is "
                  "damaged, holding records past the " +
                  std::to_string(count) + " its header counts, which were refused.";
    } else if (damaged != 0) {
        // What was read is applied; the host learns that the change is not whole.
        failure = "A change received from the session was applied only in part: record " +
                  std::to_string(damaged) + " of " + std::to_string(count) +
                  " is damaged, and it and the records after it were refused.";
    }
    if (!failure.empty() && ServicesStillExist(services)) {
        VSM_LOG(LOG_LEVEL_ERROR, failure);
        services->SetLastErrorText(failure);
        if (host)
            host->OnSessionDownloadFailed(VSM_E_OBJECT_MODEL);
    }
    return VSM_S_CMD_EXECUTED;
}

const CId& CDataNotificationCmd::GetClassId() const {
    return CLSID_DATA_NOTIFICATION_NOTIFICATION_CMD;
}
