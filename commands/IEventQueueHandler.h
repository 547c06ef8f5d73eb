#pragma once

#include "persistence/DataNotificationRecord.h"
#include "platform/window/WindowTypes.h"

#include <cstdint>

class IEventQueueHandlerEvents;

// The process-wide queue through which every data notification travels to the
// host: records are staged while a batch is applied, made pending in one step
// with one window message each, and delivered one at a time when the host asks.
// Everything runs on the host's thread.
class IEventQueueHandler {
public:
    // The existing handler, else a new one; null when memory runs out.
    static IEventQueueHandler* CreateEventQueueHandler();
    // The handler, or null.
    static IEventQueueHandler* GetEventQueueHandler();
    // Destroys the handler with every record it holds, and forgets it.
    static void DeleteEventQueueHandler();

    // Stores the object that calls the host's interfaces; returns it.
    virtual IEventQueueHandlerEvents* SetEventsHandler(IEventQueueHandlerEvents* events) = 0;
    // Stages a copy of the record; nothing reaches the host yet.
    virtual void QueueDataNotification(const CDataNotificationRecord& record) = 0;
    // Makes every staged record pending and posts the host's message for each.
    virtual int32_t SendDataNotifications() = 0;
    virtual int32_t GetStagedCount() = 0;
    // Delivers the next pending record.
    virtual int32_t ProcessNext() = 0;
    // Delivers the next pending record only when it is the project's deletion.
    virtual int32_t ProcessNextProjectDelete() = 0;
    virtual int32_t GetPendingCount(int32_t& count) = 0;
    // Drops every pending record undelivered.
    virtual void ClearPending() = 0;
    // The host's window and message number for pending records.
    virtual int32_t SetNotifyWindow(vsm::platform::WindowHandle window, uint32_t message) = 0;
    // Whether the object's DATA_DELETE still waits for the host, staged or
    // pending: its queued deletion is carried out only once it was handed on.
    virtual bool HasDeleteNotice(const CId& objectId) {
        (void)objectId;
        return false;
    }
    // Between the two, the records this thread stages are held aside and
    // join the staged queue together, in their order, under one lock, when
    // the outermost batch ends; this thread's own reads of the queue see them
    // at once. Another thread's records are staged as they come. Through
    // CStagingBatch.
    virtual void BeginStagingBatch() {}
    virtual void EndStagingBatch() {}
    virtual ~IEventQueueHandler();

protected:
    IEventQueueHandler() = default;
    IEventQueueHandler(const IEventQueueHandler&) = delete;
    IEventQueueHandler& operator=(const IEventQueueHandler&) = delete;

    // Makes the handler the process-wide one (null forgets it without
    // destroying it).
    static void SetEventQueueHandler(IEventQueueHandler* handler);
};

// A batch of the process-wide handler for the scope: a change spool's
// notifications, staged one per record, take the queue's lock once.
class CStagingBatch {
public:
    CStagingBatch() {
        if (IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler())
            handler->BeginStagingBatch();
    }
    // A handler made meanwhile has no batch of this thread to end.
    ~CStagingBatch() {
        if (IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler())
            handler->EndStagingBatch();
    }
    CStagingBatch(const CStagingBatch&) = delete;
    CStagingBatch& operator=(const CStagingBatch&) = delete;
};
