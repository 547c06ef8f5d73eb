#pragma once

#include "commands/CmdQueue.h"
#include "commands/IEventQueueHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// The library's data-notification queue: a staged queue filled while a batch
// of changes is applied and a pending queue the host has been told about, one
// window message per pending record. The host pulls records one at a time;
// while one is being delivered, further pulls and announcements only count
// the messages they withhold, which are posted when the delivery ends.
//
// A delivered or discarded deletion settles the change queued for its own
// object (never another one's): the host reads the object during its delete
// call, and the object goes right after.
class CEventQueueHandler : public IEventQueueHandler {
public:
    CEventQueueHandler();
    ~CEventQueueHandler() override;

    IEventQueueHandlerEvents* SetEventsHandler(IEventQueueHandlerEvents* events) override;
    void QueueDataNotification(const CDataNotificationRecord& record) override;
    // Always 0x00040104: the staged queue is empty afterwards (or a lock was
    // not had, which leaves the rest staged).
    int32_t SendDataNotifications() override;
    int32_t GetStagedCount() override;
    // 0 when called during a delivery; otherwise the pending queue's Pop result.
    int32_t ProcessNext() override;
    int32_t ProcessNextProjectDelete() override;
    int32_t GetPendingCount(int32_t& count) override;
    void ClearPending() override;
    int32_t SetNotifyWindow(vsm::platform::WindowHandle window, uint32_t message) override;
    bool HasDeleteNotice(const CId& objectId) override;
    void BeginStagingBatch() override;
    void EndStagingBatch() override;

    // Posts the host's message, or counts it while a record is being delivered.
    void PostHostMessage();
    // Settles the queued change of the deleted record's object.
    void ApplyNextChange(const CDataNotificationRecord& record);
    // The events member for the record's kind and class; null when none.
    using EventCallback = void (IEventQueueHandlerEvents::*)(const CId&, const CId&);
    static EventCallback LookupEventCallback(const CDataNotificationRecord& record);
    void InvokeEventCallback(const CDataNotificationRecord& record);

private:
    // Takes one pending record and delivers it when deliver(record) says so.
    template <typename Filter> int32_t Deliver(Filter deliver);
    // Whether the calling thread has a batch open.
    bool InBatch() const { return m_batchThread.load() == std::this_thread::get_id(); }
    // Stages the records held aside by the open batch.
    void StageHeld();

    CCmdQueue m_pending;
    CCmdQueue m_staged;
    // The batch on its way from the staged queue to the pending one.
    CCmdQueue::Batch m_sending;
    // The records held aside by the open staging batch, its thread (none
    // while no batch is open) and how deep that thread opened it.
    CCmdQueue::Batch m_held;
    std::atomic<std::thread::id> m_batchThread{};
    int32_t m_batchDepth = 0;
    IEventQueueHandlerEvents* m_events = nullptr;
    vsm::platform::WindowHandle m_window = 0;
    uint32_t m_message = 0;
    bool m_processing = false;
    int32_t m_deferredPosts = 0;
    // False once the handler is destroyed: a host may delete the services,
    // and this handler with them, from inside the callback it is delivering.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
