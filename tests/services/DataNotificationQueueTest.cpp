// The library's data-notification queue behind the facade: staging, one host
// message per pending record, one delivery at a time, and deletions that
// settle their own object only.
#include "channel/IMessenger.h"
#include "commands/IEventQueueHandler.h"
#include "commands/IVsmDataNotifications.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/MediaClassId.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/VsmException.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsObject.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "services/VsmServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wnd = vsm::platform;

namespace {

// Counted from WM_APP, the start of the range left to applications, so it can't collide with a
// system message.
constexpr uint32_t kHostMessage = wnd::WM_APP + 11;

// A host that records each call as "Operation id" and may act inside it.
class Host : public IVsmDataNotifications {
public:
    // Each entry is written before the hook runs, so a callback that throws or deletes the
    // services still leaves its trace here.
    std::vector<std::string> calls;
    // Runs synchronously inside the callback with the callback's name and the object id. While it
    // is empty the host only records.
    std::function<void(const std::string&, const CVesmarId&)> inside;

// Calling a copy of the hook matters because tests assign nullptr to inside from within it. Run
// directly, the closure would be destroyed along with its captures while still executing.
#define VSM_HOST(Name)                                                                             \
    void Name(const CVesmarId& objectId, const CVesmarId&) override {                              \
        calls.push_back(std::string(#Name " ") + objectId.ToString());                             \
        if (const auto hook = inside) /* the hook may replace itself */                            \
            hook(#Name, objectId);                                                                 \
    }
    VSM_HOST(OnCreateProjectStart)
    VSM_HOST(OnCreateProjectComplete)
    VSM_HOST(OnUpdateProject)
    VSM_HOST(OnDeleteProject)
    VSM_HOST(OnCreateArrangement)
    VSM_HOST(OnUpdateArrangement)
    VSM_HOST(OnDeleteArrangement)
    VSM_HOST(OnCreateCustomData)
    VSM_HOST(OnUpdateCustomData)
    VSM_HOST(OnDeleteCustomData)
    VSM_HOST(OnCreateAsset)
    VSM_HOST(OnUpdateAsset)
    VSM_HOST(OnDeleteAsset)
    VSM_HOST(OnCreateClip)
    VSM_HOST(OnUpdateClip)
    VSM_HOST(OnDeleteClip)
    VSM_HOST(OnCreateTrack)
    VSM_HOST(OnUpdateTrack)
    VSM_HOST(OnDeleteTrack)
    VSM_HOST(OnCreateClipEvent)
    VSM_HOST(OnUpdateClipEvent)
    VSM_HOST(OnDeleteClipEvent)
#undef VSM_HOST
    void OnAssetNewRendering(const CVesmarId& assetId, RendClassType renderClass) override {
        // The rendering callbacks take a number where the macro's have a second id, so they are
        // written out and log it as a third word.
        calls.push_back("OnAssetNewRendering " + std::string(assetId.ToString()) + " " +
                        std::to_string(renderClass));
        if (const auto hook = inside)
            hook("OnAssetNewRendering", assetId);
    }
    void OnAssetMediaAvailable(const CVesmarId& assetId, RendClassType renderClass) override {
        calls.push_back("OnAssetMediaAvailable " + std::string(assetId.ToString()) + " " +
                        std::to_string(renderClass));
        if (const auto hook = inside)
            hook("OnAssetMediaAvailable", assetId);
    }
};

// Members are public because the consume functions in EachDeletionSettlesItsOwnObject reach them
// through a plain reference to this class. The host is a member and the services are deleted in
// TearDown, so the host outlives the services that hold its address.
class DataNotificationQueueTest : public ::testing::Test {
public:
    void SetUp() override {
        StartServices();
        // The window exists from the start, but each test attaches it with SetNotificationWindow
        // itself, which lets some of them run with no window at all.
        m_window = wnd::createWindow(
            "", [this](wnd::WindowHandle self, uint32_t message, wnd::WParam w, wnd::LParam l) {
                // Counting happens on dispatch, not on posting, so the number moves only when
                // something pumps the message loop, as Messages() does.
                if (message == kHostMessage)
                    ++m_messages;
                return wnd::defaultWindowProc(self, message, w, l);
            });
        ASSERT_NE(m_window, 0u);
    }
    void TearDown() override {
        // The pointer is null if a test's callback already deleted the services, and then this
        // does nothing. The services go before the window they may post to.
        delete m_services;
        wnd::destroyWindow(m_window);
        IMessenger::Delete();
    }

    // Kept apart from SetUp because the test whose host deletes the services starts new ones each
    // round. The notification window is not set here, so a new instance needs it set again.
    void StartServices() {
        m_services = new CVsmServices;
        m_services->SetLocalUser("alice", 7);
        m_services->SetLoggedOn(true);
        m_services->SetInStudio(true);
        m_services->SetPostReceiveEnabled(true);
        m_services->SetDataNotifications(&m_host);
    }

    // The handler is looked up on every call, never cached, because the services can be replaced
    // during a test. Once they are deleted the lookup gives null, so this must not be called until
    // they are started again.
    IEventQueueHandler& Queue() { return *IEventQueueHandler::GetEventQueueHandler(); }
    // Host messages that arrived since the last call.
    int Messages() {
        wnd::dispatchPendingMessages();
        const int count = m_messages;
        m_messages = 0;
        return count;
    }
    CVqsObject* Make(const CId& classId) { return CreateVqsObject(classId); }
    // The class is taken from the object itself. A test that needs another class or a related id
    // overwrites the field afterwards.
    static CDataNotificationRecord Record(CVqsObject* object, int32_t type) {
        CDataNotificationRecord record;
        record.m_objectId = object->GetObjectId();
        record.m_classId = object->GetClassId();
        record.m_type = type;
        return record;
    }
    // A downloaded deletion as the facade queues it: the change and its record.
    void DownloadedDeletion(CVqsObject* object) {
        // Unlike a bare record with DATA_DELETE, this also queues the change, so settling the
        // record destroys the object.
        m_services->ApplyObjectChange(object->GetObjectId(), CId::NoId(), object->GetClassId(),
                                      VESMAR_OBJ_DLOAD_DELETE, nullptr, false);
    }
    int32_t Pending() {
        // Starting at -1 makes a call that never writes the count fail every comparison, and ends
        // the loops that run while Pending() is above zero.
        int32_t count = -1;
        Queue().GetPendingCount(count);
        return count;
    }

    CVsmServices* m_services = nullptr;
    Host m_host;
    wnd::WindowHandle m_window = 0;
    int m_messages = 0;
};

} // namespace

TEST_F(DataNotificationQueueTest, RecordsWaitStagedThenGoOutOneMessageEachInOrder) {
    m_services->SetNotificationWindow(m_window, kHostMessage);
    EXPECT_EQ(Queue().ProcessNext(), 0x00040104) << "nothing pending";
    EXPECT_TRUE(m_host.calls.empty());

    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* arrangement = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    Queue().QueueDataNotification(Record(track, DATA_CREATE_START));
    Queue().QueueDataNotification(Record(clip, DATA_UPDATE));
    Queue().QueueDataNotification(Record(arrangement, DATA_CREATE_START));
    EXPECT_EQ(Queue().GetStagedCount(), 3);
    EXPECT_EQ(Messages(), 0) << "staging posts nothing";

    // Sending moves the staged records to the pending queue and posts for each of them. The value
    // matches the empty pull's above, so it does not by itself mean that nothing was there.
    EXPECT_EQ(Queue().SendDataNotifications(), 0x00040104);
    EXPECT_EQ(Messages(), 3);
    EXPECT_EQ(Pending(), 3);
    // A pull returns what is still pending after it: 3 records give 2, 1, 0. The further pull also
    // gives 0, so only the recorded calls show whether something was delivered.
    EXPECT_EQ(m_services->ProcessNextDataNotification(), 2);
    EXPECT_EQ(m_services->ProcessNextDataNotification(), 1);
    EXPECT_EQ(m_services->ProcessNextDataNotification(), 0);
    EXPECT_EQ(m_services->ProcessNextDataNotification(), 0) << "an empty queue throws nothing";
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{
                                "OnCreateTrack " + track->GetObjectId().ToString(),
                                "OnUpdateClip " + clip->GetObjectId().ToString(),
                                "OnCreateArrangement " + arrangement->GetObjectId().ToString()}));
}

TEST_F(DataNotificationQueueTest, ABatchIsStagedWholeInItsOrderAndSeenAtOnceByItsOwnThread) {
    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* arrangement = Make(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    {
        CStagingBatch batch;
        Queue().QueueDataNotification(Record(track, DATA_CREATE_START));
        {
            // Closing the inner batch releases nothing, because only the outermost one hands its
            // records over. If it did release them, the other thread would count more than its own
            // record below.
            CStagingBatch inner;
            Queue().QueueDataNotification(Record(clip, DATA_DELETE));
        }
        // Another thread stages as it goes, and does not see this batch.
        int32_t stagedThere = -1;
        // Joining at once fixes the order: this record is staged while the batch is still open, so
        // it is delivered ahead of everything in the batch.
        std::thread([&] {
            Queue().QueueDataNotification(Record(arrangement, DATA_UPDATE));
            stagedThere = Queue().GetStagedCount();
        }).join();
        EXPECT_EQ(stagedThere, 1);
        EXPECT_TRUE(Queue().HasDeleteNotice(clip->GetObjectId())) << "this thread sees its batch";
        Queue().QueueDataNotification(Record(track, DATA_UPDATE));
        // One record staged by the other thread plus three in this thread's open batch: track,
        // clip, track.
        EXPECT_EQ(Queue().GetStagedCount(), 4);
        Queue().QueueDataNotification(Record(clip, DATA_UPDATE));
    }
    Queue().QueueDataNotification(Record(arrangement, DATA_CREATE_START));
    EXPECT_EQ(Queue().GetStagedCount(), 6);
    Queue().SendDataNotifications();
    // The pull that returns 0 has delivered the last record, so ending on it loses nothing.
    while (m_services->ProcessNextDataNotification() > 0) {
    }
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{
                                "OnUpdateArrangement " + arrangement->GetObjectId().ToString(),
                                "OnCreateTrack " + track->GetObjectId().ToString(),
                                "OnDeleteClip " + clip->GetObjectId().ToString(),
                                "OnUpdateTrack " + track->GetObjectId().ToString(),
                                "OnUpdateClip " + clip->GetObjectId().ToString(),
                                "OnCreateArrangement " + arrangement->GetObjectId().ToString()}));
}

TEST_F(DataNotificationQueueTest, WindowMessagesFollowTheWindowAndTheDeliveries) {
    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    // Two identical records for one object are kept as two, not merged, and each gets its own
    // message.
    Queue().QueueDataNotification(Record(track, DATA_UPDATE));
    Queue().QueueDataNotification(Record(track, DATA_UPDATE));
    Queue().SendDataNotifications();
    EXPECT_EQ(Messages(), 0) << "without a window nothing is posted or counted";
    EXPECT_EQ(Pending(), 2);
    m_services->SetNotificationWindow(m_window, kHostMessage);
    EXPECT_EQ(Messages(), 2) << "one at once for each record already pending";

    // Inside a callback a pull delivers nothing, and a new batch waits: their
    // messages go out when the delivery ends.
    int nested = -1;
    m_host.inside = [&](const std::string&, const CVesmarId&) {
        // Clearing the hook first makes it act on a single delivery. The nested pull and the send
        // below then run while that delivery is still in progress.
        m_host.inside = nullptr;
        nested = Queue().ProcessNext();
        Queue().QueueDataNotification(Record(track, DATA_UPDATE));
        Queue().SendDataNotifications();
        EXPECT_EQ(Messages(), 0);
    };
    // Two were pending, this delivery took one and the callback sent one more: 2 - 1 + 1 = 2.
    EXPECT_EQ(m_services->ProcessNextDataNotification(), 2);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(m_host.calls.size(), 1u) << "never two deliveries nested";
    EXPECT_EQ(Messages(), 2) << "the nested pull's and the new record's";
}

TEST_F(DataNotificationQueueTest, AThrowingCallbackEndsTheDeliveryCleanly) {
    m_services->SetNotificationWindow(m_window, kHostMessage);
    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    Queue().QueueDataNotification(Record(track, DATA_UPDATE));
    Queue().QueueDataNotification(Record(track, DATA_UPDATE));
    Queue().SendDataNotifications();
    // This also drains the first two messages, so the count after the throw covers only what the
    // delivery itself posted.
    EXPECT_EQ(Messages(), 2);
    m_host.inside = [&](const std::string&, const CVesmarId&) {
        m_host.inside = nullptr;
        // A pull refused during a delivery leaves one message owed. Without it there would be
        // nothing to post when the exception passes through.
        Queue().ProcessNext();
        throw std::runtime_error("host failure");
    };
    EXPECT_THROW(m_services->ProcessNextDataNotification(), std::runtime_error);
    EXPECT_EQ(Messages(), 1) << "the withheld message is posted before the exception leaves";
    // The record whose callback threw is already consumed, so of two only one was left. Delivering
    // it also shows that the failed delivery no longer counts as running.
    EXPECT_EQ(m_services->ProcessNextDataNotification(), 0) << "the next pull delivers";
    EXPECT_EQ(m_host.calls.size(), 2u);
}

// However a deletion leaves the pending queue, it destroys its own object and
// no other.
TEST_F(DataNotificationQueueTest, EachDeletionSettlesItsOwnObject) {
    // Each case is one way to empty the pending queue. The objects are made and checked by the
    // loop below, identically for all of them.
    struct Case {
        const char* what;
        std::function<void(DataNotificationQueueTest&)> consume;
    };
    const std::vector<Case> cases{
        {"delivered one after another",
         [](DataNotificationQueueTest& t) {
             while (t.Pending() > 0)
                 t.m_services->ProcessNextDataNotification();
         }},
        {"the delete callback throws",
         [](DataNotificationQueueTest& t) {
             // This hook stays in place, so all three deletions throw, and each must still remove
             // its record or the loop would never end.
             t.m_host.inside = [](const std::string&, const CVesmarId&) {
                 throw std::runtime_error("host failure");
             };
             while (t.Pending() > 0)
                 EXPECT_ANY_THROW(t.m_services->ProcessNextDataNotification());
         }},
        {"logged off: dropped without callbacks",
         [](DataNotificationQueueTest& t) {
             t.m_services->SetLoggedOn(false);
             while (t.Pending() > 0)
                 t.m_services->ProcessNextDataNotification();
             // All cases share one services instance, so the login state has to be restored for
             // the next one.
             t.m_services->SetLoggedOn(true);
         }},
        {"cleared", [](DataNotificationQueueTest& t) { t.Queue().ClearPending(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_host.calls.clear();
        // Removes the throwing hook an earlier case may have left behind.
        m_host.inside = nullptr;
        m_services->SetNotificationWindow(m_window, kHostMessage);
        CVqsObject* first = Make(INTERNAL_CLSID_VESMAR_CLIP);
        CVqsObject* second = Make(INTERNAL_CLSID_VESMAR_ASSET);
        CVqsObject* third = Make(INTERNAL_CLSID_VESMAR_CLIP);
        CVqsObject* bystander = Make(INTERNAL_CLSID_VESMAR_CLIP);
        // The ids are copied out because the three object pointers dangle once the deletions
        // settle.
        const CId ids[] = {first->GetObjectId(), second->GetObjectId(), third->GetObjectId()};
        // A change queued ahead of them whose record is not in this queue:
        // deletions must not be paired with changes by queue order.
        m_services->QueueObjectChange(bystander->GetObjectId(), CId::NoId(),
                                      INTERNAL_CLSID_VESMAR_CLIP, VESMAR_OBJ_DLOAD_DELETE, nullptr);
        // With the bystander's change at the head, pairing by order would destroy the bystander on
        // the first record and leave the third object alive. The deletions also run in a different
        // order from creation.
        DownloadedDeletion(second);
        DownloadedDeletion(first);
        DownloadedDeletion(third);
        Queue().SendDataNotifications();
        EXPECT_EQ(Messages(), 3);

        // Inside its own callback the object can still be read.
        auto readable = [this](const std::string&, const CVesmarId& id) {
            EXPECT_NE(m_services->FindLiveObject(id), nullptr);
        };
        // Set before consume runs, so the throwing case replaces it and does not check
        // readability.
        if (!m_host.inside)
            m_host.inside = readable;
        c.consume(*this);
        for (const CId& id : ids)
            EXPECT_EQ(m_services->FindObject(id), nullptr) << id.ToString();
        ASSERT_NE(m_services->FindLiveObject(bystander->GetObjectId()), nullptr);
        EXPECT_EQ(Pending(), 0);
        // A true result shows the bystander's change was still queued. It is discarded before the
        // object is deleted by hand, so no change naming a dead object reaches the next case.
        EXPECT_TRUE(m_services->DiscardQueuedObjectChange(bystander->GetObjectId()));
        delete bystander;
    }
}

// A host may delete the services inside any data-notification callback (a
// host shutting down in OnDeleteProject, say): the pull returns without
// touching anything of them again, and a record behind it is simply gone.
TEST_F(DataNotificationQueueTest, TheHostMayDeleteTheServicesInsideAnyCallback) {
    // The record's type and class together select the callback that should arrive, and that
    // callback deletes the services.
    struct Case {
        const char* callback;
        int32_t type;
        CId classId;
    };
    const Case cases[] = {
        {"OnCreateTrack", DATA_CREATE_START, INTERNAL_CLSID_VESMAR_TRACK},
        {"OnCreateProjectComplete", DATA_CREATE_COMPLETE, INTERNAL_CLSID_VESMAR_PROJECT},
        {"OnUpdateClip", DATA_UPDATE, INTERNAL_CLSID_VESMAR_CLIP},
        {"OnDeleteTrack", DATA_DELETE, INTERNAL_CLSID_VESMAR_TRACK},
        {"OnDeleteProject", DATA_DELETE, INTERNAL_CLSID_VESMAR_PROJECT},
        {"OnAssetMediaAvailable", DATA_CREATE_START, CLSID_MEDIA},
        {"OnAssetNewRendering", DATA_CREATE_COMPLETE, INTERNAL_CLSID_VESMAR_RENDERING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        if (!m_services)
            StartServices();
        m_services->SetNotificationWindow(m_window, kHostMessage);
        // The media class is used only on the record, so a rendering object stands behind it and
        // the record's class is overwritten below.
        CVqsObject* object =
            Make(c.classId == CLSID_MEDIA ? CId(INTERNAL_CLSID_VESMAR_RENDERING) : c.classId);
        // Deletions take the full route with a queued change, so the services disappear while an
        // object is still waiting to be destroyed.
        if (c.type == DATA_DELETE) {
            DownloadedDeletion(object);
        } else {
            CDataNotificationRecord record = Record(object, c.type);
            record.m_classId = c.classId;
            record.m_relatedId = object->GetObjectId();
            Queue().QueueDataNotification(record);
        }
        Queue().QueueDataNotification(Record(Make(INTERNAL_CLSID_VESMAR_CLIP), DATA_UPDATE));
        Queue().SendDataNotifications();
        // Drains the messages for both records, so the zero expected at the end covers only what
        // is posted from the pull onwards.
        Messages();
        m_host.inside = [&](const std::string& name, const CVesmarId&) {
            // If a different callback arrived, the services would survive and the null check after
            // the pull would fail.
            if (name == c.callback) {
                delete m_services;
                // Nulling the member keeps TearDown from deleting twice and tells the next round
                // to start new services.
                m_services = nullptr;
            }
        };
        // The member turns null while the call is running. This copy dangles afterwards and is
        // used for nothing but the call.
        CVsmServices* services = m_services;
        // One record was still behind this one, yet the result is 0 because its queue went with
        // the services.
        EXPECT_EQ(services->ProcessNextDataNotification(), 0);
        EXPECT_EQ(m_services, nullptr) << "the callback ran";
        EXPECT_EQ(CVsmServices::GetInstance(), nullptr);
        EXPECT_EQ(IEventQueueHandler::GetEventQueueHandler(), nullptr);
        m_host.inside = nullptr;
        EXPECT_EQ(Messages(), 0) << "nothing is announced for the services that went";
    }
}

// The host asks for counts and the spool's thread for deletion notices while
// batches join the queues on other threads: each read takes the queue whole.
TEST_F(DataNotificationQueueTest, CountsAndNoticesAskedOnAnotherThreadMeetEachBatchWhole) {
    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    CVqsObject* clip = Make(INTERNAL_CLSID_VESMAR_CLIP);
    constexpr int kBatches = 500;
    std::atomic<bool> stop{false};
    int32_t lastPending = 0;
    // The answers depend on timing, so they are not compared. What is checked is that concurrent
    // reads leave the final state intact.
    std::thread asking([&] {
        while (!stop.load()) {
            Queue().GetPendingCount(lastPending);
            Queue().HasDeleteNotice(clip->GetObjectId());
            Queue().GetStagedCount();
        }
    });
    for (int i = 0; i < kBatches; ++i) {
        {
            CStagingBatch batch;
            Queue().QueueDataNotification(Record(track, DATA_UPDATE));
            Queue().QueueDataNotification(Record(clip, DATA_DELETE));
        }
        // Nothing is pulled and no window is set, so the pending queue only grows, by two records
        // a round.
        Queue().SendDataNotifications();
    }
    stop.store(true);
    // The thread must be finished before the test ends, since TearDown deletes the queue it is
    // reading.
    asking.join();
    // 500 batches of two records give 1000, although every round repeats the same two.
    EXPECT_EQ(Pending(), 2 * kBatches);
    // By now every record has left staging, so the notice is found in the pending queue as well.
    EXPECT_TRUE(Queue().HasDeleteNotice(clip->GetObjectId()));
}
