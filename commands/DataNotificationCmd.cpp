#include "commands/DataNotificationCmd.h"

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CmdLogScope.h"
#include "commands/SpoolPathCheck.h"
#include "foundation/CommandClassIds.h"
#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "persistence/SpoolObjAdaptor.h"

#include <cstdio>
#include <memory>

#ifndef VSM_CONTROL_BUILD
#include "commands/CmdServices.h"
#include "commands/IEventQueueHandler.h"
#include "objectmodel/VqsProject.h"
#endif

namespace {

// 16 spool path [1024] · 1040 project-load flag · 1041 padding to 1044
constexpr int32_t kBlockSize = 1044;
constexpr int32_t kSpoolPath = 16;
constexpr int32_t kSpoolPathWidth = 1024;
constexpr int32_t kProjectLoad = 1040;

} // namespace

CDataNotificationCmd::CDataNotificationCmd(const std::string& spoolPath, bool projectLoad)
    : m_spoolPath(spoolPath), m_projectLoad(projectLoad) {}

CDataNotificationCmd::CDataNotificationCmd(const CSpoolFile& spool)
    : m_spoolPath(spool.GetFilename()) {}

int32_t CDataNotificationCmd::Execute() {
    CCmdLogScope scope("CDataNotificationCmd::Execute");
#ifndef VSM_CONTROL_BUILD
    ICmdServices* services = GetCmdServices();
    // Whatever happens below, the spool is read once: a spool opened for
    // reading deletes its file when it goes.
    CSpoolFile spool(m_spoolPath, CSpoolFile::MODE_READ);
    spool.ReopenForReading();
    if (!services)
        return VSM_S_CMD_EXECUTED;
    IVsmNotifications2* host = services->GetNotifications2();
    const int32_t count = spool.GetRecordCount();
    CSpoolObjAdaptor reader(&spool);
    for (int32_t index = 0; index < count; ++index) {
        CSpoolObject record;
        const int32_t result = reader.ReadRecord(record);
        std::unique_ptr<CPersistentMemoryBuffer> data(record.m_data);
        if (result != VSM_OK) {
            // What follows a record the reader refuses cannot be trusted.
            VSM_LOG(LOG_LEVEL_ERROR, "Record " << index + 1 << " of " << count
                                               << " refused, error = " << result
                                               << "; the rest of the spool is skipped");
            break;
        }
        if (record.m_flags == CSpoolObject::kInlineMidiFlag) {
            record.m_type = DATA_CREATE_START;
            // The received-media queue takes the media over.
            data.release();
            services->QueueReceivedMedia(record);
            services->QueueDataNotification(record);
        } else if (record.m_type == DATA_SPOOL_MEDIA_FILE) {
            record.m_type = DATA_CREATE_START;
            services->QueueDataNotification(record);
        } else if (record.m_type == DATA_DELETE) {
            if (services->FindLiveObject(record.m_objectId))
                services->ApplyObjectChange(record.m_objectId, record.m_parentId, record.m_classId,
                                            VESMAR_OBJ_DLOAD_DELETE, nullptr, false);
        } else {
            services->ApplyObjectChange(record.m_objectId, record.m_parentId, record.m_classId,
                                        VESMAR_OBJ_DLOAD_CREATE, data.get(), m_projectLoad);
        }
    }
    if (m_projectLoad) {
        if (CVqsProject* project = CVqsProject::GetActiveProject())
            services->ApplyObjectChange(project->GetObjectId(), CId::NoId(),
                                        INTERNAL_CLSID_VESMAR_PROJECT, VESMAR_OBJ_DLOAD_UPDATE,
                                        nullptr, true);
    }
    IEventQueueHandler* queue = IEventQueueHandler::GetEventQueueHandler();
    if (host)
        host->OnBeginDataNotifications(queue ? queue->GetStagedCount() : 0);
    if (!ServicesStillExist(services))
        return VSM_S_CMD_EXECUTED;
    if (queue)
        queue->SendDataNotifications();
    if (host)
        host->OnEndDataNotifications();
#endif
    return VSM_S_CMD_EXECUTED;
}

const CId& CDataNotificationCmd::GetClassId() const {
    return CLSID_DATA_NOTIFICATION_NOTIFICATION_CMD;
}

void CDataNotificationCmd::Send() {
    CCmdLogScope scope("CDataNotificationCmd::Send");
    // A cut path would name another file, which the library reads and
    // deletes: a spool whose path does not fit is not announced, and goes.
    if (m_spoolPath.size() >= static_cast<size_t>(kSpoolPathWidth)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Spool path too long for the block; spool dropped");
        std::remove(m_spoolPath.c_str());
        return;
    }
    CCmdBlockWriter block(MSG_DATA_NOTIFICATION, kBlockSize);
    block.PutText(kSpoolPath, kSpoolPathWidth, m_spoolPath);
    block.PutBool(kProjectLoad, m_projectLoad);
    block.Send();
}

void CDataNotificationCmd::Initialize(CVsmMsg* received) {
    CCmdBlockReader block(received, MSG_DATA_NOTIFICATION, kBlockSize,
                          CCmdBlockReader::PayloadWords::None, "CDataNotificationCmd::Initialize");
    if (!block.IsTextWhole(kSpoolPath, kSpoolPathWidth))
        block.Refuse("the spool path does not fit its field");
    // The spool is read and then deleted: only one of the user's own spools may
    // be named here, and it is kept by the path the check resolved.
    std::string path = PrivateSpoolPath(block.GetText(kSpoolPath, kSpoolPathWidth));
    if (path.empty())
        block.Refuse("the spool path names no spool of the private temporary folder");
    m_spoolPath = std::move(path);
    m_projectLoad = block.GetBool(kProjectLoad);
}
