#pragma once

// A real services facade for in-process tests, logged on through its setters,
// with a data-notification queue that records what the facade stages and
// delivers it as the real one does (a delivered deletion applies its object's
// queued change).

#include "channel/IMessenger.h"
#include "commands/IEventQueueHandler.h"
#include "commands/IVsmNotifications.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmException.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsObject.h"
#include "services/VsmServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Failures show ids in their text form.
inline void PrintTo(const CId& id, std::ostream* out) {
    *out << id.ToString();
}

namespace vsm::test {

// The text of a copy the facade handed out, freed as the caller must.
inline std::string TakeCopiedText(char* copy) {
    CVsmAllocHolder hold(copy);
    return copy ? copy : "(null)";
}

class CRecordingEventQueue : public IEventQueueHandler {
public:
    CRecordingEventQueue() { SetEventQueueHandler(this); }
    ~CRecordingEventQueue() override = default;

    IEventQueueHandlerEvents* SetEventsHandler(IEventQueueHandlerEvents* events) override {
        return events;
    }
    void QueueDataNotification(const CDataNotificationRecord& record) override {
        staged.push_back(record);
    }
    int32_t SendDataNotifications() override {
        ++sends;
        pending.insert(pending.end(), staged.begin(), staged.end());
        staged.clear();
        return 0x00040104;
    }
    int32_t GetStagedCount() override { return static_cast<int32_t>(staged.size()); }
    int32_t ProcessNext() override {
        if (pending.empty())
            return 0x00040104;
        const CDataNotificationRecord record = pending.front();
        pending.pop_front();
        delivered.push_back(record);
        if (record.m_type == DATA_DELETE)
            CVsmServices::GetInstance()->ApplyQueuedObjectChange(record.m_objectId);
        return 0x00040103;
    }
    int32_t ProcessNextProjectDelete() override { return ProcessNext(); }
    int32_t GetPendingCount(int32_t& count) override {
        count = static_cast<int32_t>(pending.size());
        return 0;
    }
    void ClearPending() override { pending.clear(); }
    int32_t SetNotifyWindow(vsm::platform::WindowHandle, uint32_t) override { return 0; }
    bool HasDeleteNotice(const CId& objectId) override {
        const auto names = [&](const CDataNotificationRecord& record) {
            return record.m_type == DATA_DELETE && record.m_objectId == objectId;
        };
        return std::any_of(staged.begin(), staged.end(), names) ||
               std::any_of(pending.begin(), pending.end(), names);
    }

    std::vector<CDataNotificationRecord> staged;
    std::deque<CDataNotificationRecord> pending;
    std::vector<CDataNotificationRecord> delivered;
    int sends = 0;
};

// A host that takes part in ownership; it only has to exist.
class CNullNotifications4 : public IVsmNotifications4 {
public:
    void OnOwnershipChanged(int32_t, const CVesmarId*, const CVesmarId&) override {}
    void OnOwnershipRequested(int32_t, const CVesmarId*, const CVesmarId&) override {}
};

// The failure code a call throws, or 0 when it returns.
inline int32_t ThrownCode(const std::function<void()>& call) {
    try {
        call();
    } catch (const CVsmException& failure) {
        return failure.GetVsmErrorType();
    }
    return 0;
}

class FacadeTest : public ::testing::Test {
protected:
    static constexpr int32_t kLocalUser = 7;
    static constexpr int32_t kOtherUser = 9;

    void SetUp() override {
        m_services = new CVsmServices;
        LogOn(kLocalUser, "alice");
    }
    void TearDown() override {
        delete m_services;
        IMessenger::Delete();
    }

    void LogOn(int32_t userNumber, const std::string& name) {
        m_services->SetLocalUser(name, userNumber);
        m_services->SetLoggedOn(true);
    }
    void EnterStudio() {
        m_services->SetInStudio(true);
        m_services->SetPostReceiveEnabled(true);
    }

    // A new object of the class, as CreateVqsObject makes it (not new).
    template <class T = CVqsObject> T* Make(const CId& classId) {
        auto* object = dynamic_cast<T*>(CreateVqsObject(classId));
        EXPECT_NE(object, nullptr);
        return object;
    }
    // The same, attached under the parent.
    template <class T = CVqsObject> T* MakeUnder(CVqsObject* parent, const CId& classId) {
        T* object = Make<T>(classId);
        object->SetParent(parent);
        return object;
    }

    // The object's stream as another user's download carries it.
    static std::unique_ptr<CPersistentMemoryBuffer> StreamOf(CVqsObject* object) {
        auto stream = std::make_unique<CPersistentMemoryBuffer>(4096);
        object->PreSave();
        object->SaveToStore(stream.get());
        stream->ResetPosition();
        return stream;
    }
    // The stream of an object of the class that exists only elsewhere: made,
    // streamed and destroyed again here. Its id comes back in id.
    std::unique_ptr<CPersistentMemoryBuffer> RemoteStream(const CId& classId, CId& id) {
        CVqsObject* object = Make(classId);
        id = object->GetObjectId();
        auto stream = StreamOf(object);
        delete object;
        return stream;
    }

    int32_t RegistrySize() const {
        return static_cast<int32_t>(m_services->GetObjectRegistry().size());
    }

    // The facade takes the queue as its own and destroys it with itself.
    CRecordingEventQueue& m_queue = *new CRecordingEventQueue;
    CVsmServices* m_services = nullptr;
};

} // namespace vsm::test
