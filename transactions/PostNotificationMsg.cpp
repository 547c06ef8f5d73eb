/*
 * Turns a notification into a list of changed objects and sets off their download. Initialize
 * reads the entries and drops those it cannot use; Execute passes on the session version, then
 * gives the list to the hook if one is set, otherwise to a transaction queued on the handler. The
 * hook is shared by all messages and guarded by a mutex.
 */
#include "transactions/PostNotificationMsg.h"

#include "foundation/InternalClassIds.h"
#include "foundation/LogScope.h"
#include "foundation/ServerMessageClassIds.h"
#include "transactions/BodyLimits.h"
#include "transactions/DownloadTxn.h"
#include "transactions/ServerMsgType.h"
#include "transactions/TxnHandler.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

#include <mutex>

namespace {

// The least an entry takes: its kind and three empty texts.
constexpr int64_t kMinimumEntryBytes = 1 + 3 * 4;

std::mutex s_hookMutex;
CPostNotificationMsg::DownloadHook s_downloadHook;

int32_t ChangeKind(uint8_t byte) {
    switch (byte) {
    case DATA_CREATE_START:
    case DATA_UPDATE:
    case DATA_DELETE:
    case DATA_SPOOL_MEDIA_FILE:
        return byte;
    default:
        return DATA_SPOOL_MEDIA_INLINE;
    }
}

CId ReadId(CStreamMessage& message) {
    CId id = CId::NoId();
    id.FromString(message.ReadBodyString().c_str());
    return id;
}

} // namespace

void CPostNotificationMsg::SetDownloadHook(DownloadHook hook) {
    std::lock_guard lock(s_hookMutex);
    s_downloadHook = std::move(hook);
}

CPostNotificationMsg::CPostNotificationMsg() : CServerMessage(MSGTYPE_POST_NOTIFICATION_MSG) {}

void CPostNotificationMsg::Initialize(CMessage* message) {
    CLogScope scope(LOG_SOURCE_SCOM, "CPostNotificationMsg::Initialize");
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    if (!stream)
        return;
    // The user number alone makes up the poster's id; the other three parts are 0.
    m_poster = CId(0, 0, 0, static_cast<uint32_t>(stream->GetInt32Property("UserId")));
    m_sessionVersion = stream->GetInt32Property("SessionVersion");
    const int32_t count = stream->ReadBodyInt32();
    if (count <= 0)
        return;
    // An entry takes at least 13 bytes, so a count of 10 needs 130; checked before any entry is
    // read.
    RequireBodyItems(*stream, count, kMinimumEntryBytes);
    IServerCommunication* communication = GetServerCommunication();
    for (int32_t i = 0; i < count; ++i) {
        CDataNotificationRecord record;
        record.m_type = ChangeKind(stream->ReadBodyByte());
        record.m_objectId = ReadId(*stream);
        record.m_parentId = ReadId(*stream);
        record.m_classId = ReadId(*stream);
        if (record.m_classId == INTERNAL_CLSID_VESMAR_CUSTOM) {
            // Read before the entry can be dropped, so that the next one starts at the right byte.
            const CId typeId = ReadId(*stream);
            const bool pending = communication && communication->IsCustomTypePending(typeId);
            // Deletions are kept whatever their type. Without a communication object nothing
            // counts as pending, so other changes to custom objects are dropped.
            if (record.m_type != DATA_DELETE && !pending) {
                VSM_LOG(LOG_LEVEL_ERROR, "customType not registered.  Id = " << typeId.ToString());
                continue;
            }
        }
        if (!record.m_classId)
            continue;
        m_changes.push_back(record);
    }
}

void CPostNotificationMsg::Execute() {
    // Comes before the check for an empty list, so the version is passed on even when no entry was
    // kept.
    if (IJMSEvents* sink = GetEventSink())
        sink->SetSessionVersion(m_sessionVersion);
    if (m_changes.empty())
        return;
    // Copied under the lock but called outside it: a hook that called SetDownloadHook would
    // otherwise block on the mutex its own thread holds.
    DownloadHook hook;
    {
        std::lock_guard lock(s_hookMutex);
        hook = s_downloadHook;
    }
    // The hook receives the list by move, so a second Execute cannot count on it. With neither
    // hook nor handler, the changes are dropped.
    if (hook)
        hook(std::move(m_changes));
    else if (CTxnHandler* handler = GetTxnHandler())
        handler->QueueTxn(new CDownloadTxn(m_changes));
}

const CId& CPostNotificationMsg::GetClassId() const {
    return CLSID_POST_NOTIFICATION_MSG;
}
