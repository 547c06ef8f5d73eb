/*
 * Carries notifications of object changes to the host's events object in two stages. New records
 * are staged, or held back while their thread has a batch open; SendDataNotifications then moves
 * them to the pending queue and posts one window message per record. Each pull takes one pending
 * record, calls the matching event and, for a deletion, has the facade apply the queued change.
 * While a delivery runs, further pulls and posts are only counted, and their messages go out when
 * it ends.
 */
#include "commands/EventQueueHandler.h"

#include "commands/CmdServices.h"
#include "commands/DataNotificationTypeName.h"
#include "commands/IEventQueueHandlerEvents.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/LogScope.h"
#include "foundation/MediaClassId.h"
#include "foundation/ObjectClassIds.h"
#include "platform/window/Window.h"

#include <map>
#include <memory>
#include <new>

namespace {

using Callback = CEventQueueHandler::EventCallback;
using CallbackTable = std::map<CId, Callback>;
using Events = IEventQueueHandlerEvents;

// Maps a class id to the event called with the object's and parent's ids. Media is missing on
// purpose: its event takes other arguments, so InvokeEventCallback handles it apart.
const CallbackTable& BuildCreateStartCallbacks() {
    static const CallbackTable table{
        {INTERNAL_CLSID_VESMAR_PROJECT, &Events::OnCreateProjectStart},
        {INTERNAL_CLSID_VESMAR_CUSTOM, &Events::OnCreateCustomData},
        {INTERNAL_CLSID_VESMAR_ASSET, &Events::OnCreateAsset},
        {INTERNAL_CLSID_VESMAR_CLIP, &Events::OnCreateClip},
        {INTERNAL_CLSID_VESMAR_ARRANGEMENT, &Events::OnCreateArrangement},
        {INTERNAL_CLSID_VESMAR_TRACK, &Events::OnCreateTrack},
        {INTERNAL_CLSID_VESMAR_CLIP_EVENT, &Events::OnCreateClipEvent},
        {INTERNAL_CLSID_VESMAR_FADE, &Events::OnCreateFade},
        {INTERNAL_CLSID_VESMAR_CROSS_FADE, &Events::OnCreateCrossFade},
    };
    return table;
}

// Only a project has separate start and complete events here. A completed rendering is handled in
// InvokeEventCallback.
const CallbackTable& BuildCreateCompleteCallbacks() {
    static const CallbackTable table{
        {INTERNAL_CLSID_VESMAR_PROJECT, &Events::OnCreateProjectComplete},
    };
    return table;
}

const CallbackTable& BuildUpdateCallbacks() {
    static const CallbackTable table{
        {INTERNAL_CLSID_VESMAR_PROJECT, &Events::OnUpdateProject},
        {INTERNAL_CLSID_VESMAR_CUSTOM, &Events::OnUpdateCustomData},
        {INTERNAL_CLSID_VESMAR_ASSET, &Events::OnUpdateAsset},
        {INTERNAL_CLSID_VESMAR_CLIP, &Events::OnUpdateClip},
        {INTERNAL_CLSID_VESMAR_ARRANGEMENT, &Events::OnUpdateArrangement},
        {INTERNAL_CLSID_VESMAR_TRACK, &Events::OnUpdateTrack},
        {INTERNAL_CLSID_VESMAR_CLIP_EVENT, &Events::OnUpdateClipEvent},
        {INTERNAL_CLSID_VESMAR_FADE, &Events::OnUpdateFade},
        {INTERNAL_CLSID_VESMAR_CROSS_FADE, &Events::OnUpdateCrossFade},
    };
    return table;
}

const CallbackTable& BuildDeleteCallbacks() {
    static const CallbackTable table{
        {INTERNAL_CLSID_VESMAR_PROJECT, &Events::OnDeleteProject},
        {INTERNAL_CLSID_VESMAR_CUSTOM, &Events::OnDeleteCustomData},
        {INTERNAL_CLSID_VESMAR_ASSET, &Events::OnDeleteAsset},
        {INTERNAL_CLSID_VESMAR_CLIP, &Events::OnDeleteClip},
        {INTERNAL_CLSID_VESMAR_ARRANGEMENT, &Events::OnDeleteArrangement},
        {INTERNAL_CLSID_VESMAR_TRACK, &Events::OnDeleteTrack},
        {INTERNAL_CLSID_VESMAR_CLIP_EVENT, &Events::OnDeleteClipEvent},
        {INTERNAL_CLSID_VESMAR_FADE, &Events::OnDeleteFade},
        {INTERNAL_CLSID_VESMAR_CROSS_FADE, &Events::OnDeleteCrossFade},
    };
    return table;
}

bool IsProjectDeletion(const CDataNotificationRecord& record) {
    return record.m_type == DATA_DELETE && record.m_classId == INTERNAL_CLSID_VESMAR_PROJECT;
}

// Runs at the end of a scope, also when it is left by an exception.
template <typename Action> class ScopeExit {
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    // A destructor may not let an exception out, or the process is terminated. An action must
    // therefore deal with its own failures, as ApplyNextChange does.
    ~ScopeExit() { m_action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action m_action;
};

} // namespace

IEventQueueHandler* IEventQueueHandler::CreateEventQueueHandler() {
    if (IEventQueueHandler* existing = GetEventQueueHandler())
        return existing;
    // If the allocation fails, null is both stored and returned.
    auto* handler = new (std::nothrow) CEventQueueHandler;
    SetEventQueueHandler(handler);
    return handler;
}

CEventQueueHandler::CEventQueueHandler() = default;

// A delivery still on the stack holds its own share of the m_alive flag, so it can read false
// there after this handler is gone.
CEventQueueHandler::~CEventQueueHandler() {
    *m_alive = false;
    m_events = nullptr;
    m_window = 0;
    m_message = 0;
}

IEventQueueHandlerEvents* CEventQueueHandler::SetEventsHandler(IEventQueueHandlerEvents* events) {
    m_events = events;
    return events;
}

void CEventQueueHandler::QueueDataNotification(const CDataNotificationRecord& record) {
    if (InBatch()) {
        // Held records keep their order and reach the staged queue together, through StageHeld.
        m_held.push_back(record);
        return;
    }
    CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandler::QueueDataNotification");
    const int32_t result = m_staged.Push(record);
    if (result < 0)
        VSM_LOG(LOG_LEVEL_ERROR, "Failed - error = " << result);
}

// Batches nest by depth. After two calls the depth is 2; the first EndStagingBatch lowers it to 1
// and stages nothing, the second reaches 0 and stages what was held.
void CEventQueueHandler::BeginStagingBatch() {
    if (InBatch()) {
        ++m_batchDepth;
        return;
    }
    // While another thread's batch is open, this one stages as it goes.
    std::thread::id none;
    // An empty thread id means that no batch is open. The exchange succeeds for one thread only; a
    // thread that loses leaves m_batchDepth alone, and its EndStagingBatch does nothing.
    if (m_batchThread.compare_exchange_strong(none, std::this_thread::get_id()))
        m_batchDepth = 1;
}

void CEventQueueHandler::EndStagingBatch() {
    // The test of InBatch comes first so that a thread without the batch never lowers the owner's
    // depth.
    if (!InBatch() || --m_batchDepth > 0)
        return;
    // Staged before the batch is given up: once the id is cleared, another thread may open a batch
    // and write to m_held.
    StageHeld();
    m_batchThread.store(std::thread::id());
}

void CEventQueueHandler::StageHeld() {
    if (m_held.empty())
        return;
    CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandler::StageHeld");
    // Set beforehand so that a bad_alloc thrown by PushAll takes the same path as a returned
    // error.
    int32_t result = VSM_E_OUT_OF_MEMORY;
    try {
        result = m_staged.PushAll(m_held);
    } catch (const std::bad_alloc&) {
    }
    if (result < 0) {
        // Dropped, as a record Push could not stage is.
        VSM_LOG(LOG_LEVEL_ERROR,
                "Failed - error = " << result << "; " << m_held.size() << " notifications dropped");
        m_held.clear();
    }
}

// Returns VSM_S_QUEUE_EMPTY on every path; a failed move shows only in the log.
int32_t CEventQueueHandler::SendDataNotifications() {
    CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandler::SendDataNotifications");
    // Sends what this thread has queued so far, even in the middle of its batch.
    if (InBatch())
        StageHeld();
    // The batch moves whole, each queue's lock taken once; the host's
    // messages follow, one per record.
    if (m_staged.TakeAll(m_sending) != VSM_OK)
        return VSM_S_QUEUE_EMPTY;
    // Counted before PushAll gets the list, so the number of messages does not depend on what it
    // leaves there.
    const size_t count = m_sending.size();
    if (count == 0)
        return VSM_S_QUEUE_EMPTY;
    // The records are pending before the first message is posted, so a pull that answers a message
    // finds its record.
    const int32_t result = m_pending.PushAll(m_sending);
    if (result < 0) {
        VSM_LOG(LOG_LEVEL_ERROR, "Failed - error = " << result);
        // These records are dropped without a message, and the next send starts from an empty
        // list.
        m_sending.clear();
        return VSM_S_QUEUE_EMPTY;
    }
    for (size_t i = 0; i < count; ++i) {
        VSM_LOG(LOG_LEVEL_INFO, "Notification Send");
        PostHostMessage();
    }
    return VSM_S_QUEUE_EMPTY;
}

// Records held by this thread's batch are staged first, so the count includes them.
int32_t CEventQueueHandler::GetStagedCount() {
    if (InBatch())
        StageHeld();
    int32_t count = 0;
    m_staged.GetCount(count);
    return count;
}

int32_t CEventQueueHandler::ProcessNext() {
    return Deliver([](const CDataNotificationRecord&) { return true; });
}

// Takes the next record whatever it is; the filter decides only whether the host hears of it. With
// a track's creation queued before a project's deletion, the first call removes the creation
// silently and the second delivers the deletion.
int32_t CEventQueueHandler::ProcessNextProjectDelete() {
    return Deliver(IsProjectDeletion);
}

template <typename Filter> int32_t CEventQueueHandler::Deliver(Filter deliver) {
    // A pull from inside a host callback: the record it would take stays for
    // the message posted when the current delivery ends.
    if (m_processing) {
        // Two nested pulls during one callback leave the count at 2, and two messages follow once
        // the delivery ends. VSM_OK tells the caller that no record was taken.
        ++m_deferredPosts;
        return VSM_OK;
    }
    m_processing = true;
    // The host may delete the services in its callback: then nothing of this
    // handler is touched again, and the facade's destruction has settled the
    // queued changes.
    const std::shared_ptr<bool> alive = m_alive;
    // However the delivery ends (a host callback may throw), the next pull is
    // possible and every withheld message reaches the host.
    ScopeExit endDelivery([this, alive] {
        if (!*alive)
            return;
        // Cleared before the loop: PostHostMessage would otherwise count each message as deferred
        // again and the loop would not end.
        m_processing = false;
        while (m_deferredPosts > 0) {
            --m_deferredPosts;
            PostHostMessage();
        }
    });
    // Declared between the two scope exits for their order. The deletion is settled first, while
    // this record still exists and posts are still deferred; endDelivery runs last and sends them.
    CDataNotificationRecord record;
    const int32_t result = m_pending.Pop(record);
    if (result != VSM_S_QUEUE_RECORD_TAKEN)
        return result;
    // A deletion taken from the queue settles its own object's change, also
    // when it is dropped or the host's callback throws.
    ScopeExit settle([this, alive, &record] {
        if (*alive && record.m_type == DATA_DELETE)
            ApplyNextChange(record);
    });
    if (deliver(record))
        InvokeEventCallback(record);
    return result;
}

int32_t CEventQueueHandler::GetPendingCount(int32_t& count) {
    return m_pending.GetCount(count);
}

// Empties the queue without calling the host. Deletions are still applied, since their objects'
// changes wait for the record to be taken.
void CEventQueueHandler::ClearPending() {
    CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandler::ClearPending");
    CDataNotificationRecord record;
    while (m_pending.Pop(record) == VSM_S_QUEUE_RECORD_TAKEN) {
        if (record.m_type == DATA_DELETE)
            ApplyNextChange(record);
    }
}

int32_t CEventQueueHandler::SetNotifyWindow(vsm::platform::WindowHandle window, uint32_t message) {
    // Stored first, so later posts already go to the new window. The call below does not pass
    // through PostHostMessage, so a running delivery does not defer it.
    m_window = window;
    m_message = message;
    return m_pending.PostMessagePerItem(window, message);
}

// A deletion counts as noticed from queueing until it is pulled, so both queues are searched,
// after this thread's held records are staged.
bool CEventQueueHandler::HasDeleteNotice(const CId& objectId) {
    if (InBatch())
        StageHeld();
    return m_pending.HoldsDeletionOf(objectId) || m_staged.HoldsDeletionOf(objectId);
}

void CEventQueueHandler::PostHostMessage() {
    if (m_processing) {
        ++m_deferredPosts;
        return;
    }
    // Without a window no message goes out, but the record stays pending and can still be pulled.
    if (m_window)
        vsm::platform::postMessage(m_window, m_message, 0, 0);
}

void CEventQueueHandler::ApplyNextChange(const CDataNotificationRecord& record) {
    ICmdServices* services = GetCmdServices();
    if (!services)
        return;
    // Runs while a delivery unwinds: what fails here is logged, not thrown.
    try {
        services->ApplyQueuedObjectChange(record.m_objectId);
    } catch (...) {
        CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandler::ApplyNextChange");
        VSM_LOG(LOG_LEVEL_ERROR,
                "Applying the deletion of " << record.m_objectId.ToString() << " failed");
    }
}

// Null means either an invalid type, logged here, or a class without an entry in the type's table.
// The second need not be an error: the caller then tries the media and rendering cases.
CEventQueueHandler::EventCallback
CEventQueueHandler::LookupEventCallback(const CDataNotificationRecord& record) {
    CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandler::LookupEventCallback");
    const CallbackTable* table = nullptr;
    switch (record.m_type) {
    case DATA_CREATE_START:
        table = &BuildCreateStartCallbacks();
        break;
    case DATA_CREATE_COMPLETE:
        table = &BuildCreateCompleteCallbacks();
        break;
    case DATA_UPDATE:
        table = &BuildUpdateCallbacks();
        break;
    case DATA_DELETE:
        table = &BuildDeleteCallbacks();
        break;
    default:
        VSM_LOG(LOG_LEVEL_ERROR, "Invalid type");
        return nullptr;
    }
    const auto found = table->find(record.m_classId);
    return found == table->end() ? nullptr : found->second;
}

void CEventQueueHandler::InvokeEventCallback(const CDataNotificationRecord& record) {
    CLogScope scope(LOG_SOURCE_DNOT, "CEventQueueHandler::InvokeEventCallback");
    // The record has already left the queue, so it is lost to the host; Deliver still settles a
    // deletion.
    if (!m_events) {
        VSM_LOG(LOG_LEVEL_ERROR, "No events object: notification dropped");
        return;
    }
    if (const EventCallback callback = LookupEventCallback(record)) {
        const char* type = DataNotificationTypeName(record.m_type);
        VSM_LOG(LOG_LEVEL_VERBOSE, "Invoking Callback: " << (type ? type : ""));
        (m_events->*callback)(record.m_objectId, record.m_parentId);
    } else if (record.m_type == DATA_CREATE_START && record.m_classId == CLSID_MEDIA) {
        // Media passes its related id and value, where the table's events get the object's and
        // parent's ids.
        m_events->OnAssetMediaAvailable(record.m_relatedId, record.m_value);
    } else if (record.m_type == DATA_CREATE_COMPLETE &&
               record.m_classId == INTERNAL_CLSID_VESMAR_RENDERING) {
        m_events->OnAssetNewRendering(record.m_parentId, record.m_value);
    } else if (record.m_type == DATA_DELETE &&
               record.m_classId == INTERNAL_CLSID_VESMAR_RENDERING) {
        // A known case without an event, so it is logged as information and kept out of the
        // invalid class error below.
        VSM_LOG(LOG_LEVEL_INFO,
                "Data notification for delete-rendering would've been sent if it were supported");
    } else {
        VSM_LOG(LOG_LEVEL_ERROR, "Invalid class ID in data notification");
    }
}
