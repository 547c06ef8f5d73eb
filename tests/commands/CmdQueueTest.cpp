// The queue of data-notification records: order, results, the trace of every
// accepted record and one window message per record.
#ifndef VSM_CONTROL_BUILD

#include "commands/CmdQueue.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ObjectClassIds.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

namespace wnd = vsm::platform;

// The word becomes the first part of the object id, which the tests read back with GetD1 to tell
// records apart. The other parts stay 0, 0, 1, so a test can rebuild the id of record 1000 as
// CId(1000, 0, 0, 1).
CDataNotificationRecord Record(int32_t kind, uint32_t objectWord) {
    CDataNotificationRecord record;
    record.m_type = kind;
    record.m_objectId = CId(objectWord, 0, 0, 1);
    record.m_classId = CId(0xC1A55, 0, 0, 2);
    record.m_parentId = CId(0xFA, 0, 0, 3);
    return record;
}

} // namespace

TEST(CmdQueue, RecordsLeaveInTheOrderTheyCame) {
    ScopedTestLog log;
    CCmdQueue queue;
    for (uint32_t word = 1; word <= 3; ++word)
        ASSERT_EQ(queue.Push(Record(DATA_UPDATE, word)), VSM_OK);
    int32_t count = 0;
    EXPECT_EQ(queue.GetCount(count), VSM_OK);
    EXPECT_EQ(count, 3);
    for (uint32_t word = 1; word <= 3; ++word) {
        CDataNotificationRecord out;
        EXPECT_EQ(queue.Pop(out), VSM_S_QUEUE_RECORD_TAKEN);
        EXPECT_EQ(out.m_objectId.GetD1(), word);
    }
    // Filled with 9 beforehand, a word no queued record had, so that a Pop which wrote to its
    // argument on an empty queue would show.
    CDataNotificationRecord out = Record(DATA_UPDATE, 9);
    EXPECT_EQ(queue.Pop(out), VSM_S_QUEUE_EMPTY);
    EXPECT_EQ(out.m_objectId.GetD1(), 9u) << "left untouched";
    EXPECT_NE(log.Text().find("Data Notification Event - Empty Queue!"), std::string::npos);
}

TEST(CmdQueue, ABatchMovesWholeAndInOrder) {
    CCmdQueue staged;
    for (uint32_t word = 1; word <= 200; ++word)
        staged.Push(Record(DATA_UPDATE, word));
    CDataNotificationRecord out;
    // Taking 150 of the 200 first makes TakeAll start from a queue that is already partly used up:
    // the words 151 to 200 remain, 50 records.
    for (uint32_t word = 1; word <= 150; ++word) {
        ASSERT_EQ(staged.Pop(out), VSM_S_QUEUE_RECORD_TAKEN);
        ASSERT_EQ(out.m_objectId.GetD1(), word);
    }
    CCmdQueue pending;
    pending.Push(Record(DATA_DELETE, 1000));
    // The batch starts with a leftover record. Had TakeAll appended to it, the size below would be
    // 51 and 9999 would come before 151.
    CCmdQueue::Batch batch{Record(DATA_UPDATE, 9999)};
    ASSERT_EQ(staged.TakeAll(batch), VSM_OK);
    ASSERT_EQ(batch.size(), 50u) << "the batch was emptied first";
    // Starts at -1 so that the 0 expected below must have been written by GetCount.
    int32_t count = -1;
    staged.GetCount(count);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(pending.PushAll(batch), VSM_OK);
    EXPECT_TRUE(batch.empty());
    pending.GetCount(count);
    EXPECT_EQ(count, 51);
    // Both ids are in the queue at this point, 1000 as a deletion and 151 as an update, so the
    // answer has to depend on the record's type and not just on finding the id.
    EXPECT_TRUE(pending.HoldsDeletionOf(CId(1000, 0, 0, 1)));
    EXPECT_FALSE(pending.HoldsDeletionOf(CId(151, 0, 0, 1))) << "an update is no deletion";
    std::vector<uint32_t> order;
    while (pending.Pop(out) == VSM_S_QUEUE_RECORD_TAKEN)
        order.push_back(out.m_objectId.GetD1());
    ASSERT_EQ(order.size(), 51u);
    // The record already pending stays ahead of the batch. After it, index 1 holds 151 and index
    // 50 holds 200, which is 150 + i.
    EXPECT_EQ(order.front(), 1000u);
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(order[i], 150 + i);
    // The staged queue still takes and gives records after the move.
    staged.Push(Record(DATA_UPDATE, 7));
    ASSERT_EQ(staged.Pop(out), VSM_S_QUEUE_RECORD_TAKEN);
    EXPECT_EQ(out.m_objectId.GetD1(), 7u);
}

// The transaction thread stages records while the user-interface thread moves
// batches on and takes them: nothing is lost or doubled, and each thread's
// records keep their order.
TEST(CmdQueue, TwoThreadsShareTheQueuesWithoutLosingARecord) {
    constexpr uint32_t kRecords = 5000;
    // Both threads use staged. The pending queue, the batch and the taken words belong to the test
    // thread alone, so the words need no lock.
    CCmdQueue staged;
    CCmdQueue pending;
    std::thread producer([&] {
        for (uint32_t word = 1; word <= kRecords; ++word)
            ASSERT_EQ(staged.Push(Record(DATA_UPDATE, word)), VSM_OK);
    });
    std::vector<uint32_t> taken;
    CCmdQueue::Batch batch;
    CDataNotificationRecord out;
    // The loop counts records instead of stopping at an empty batch, because an empty batch may
    // just mean that the producer has not pushed its next record yet. A pass may therefore move
    // nothing, and both calls must still return VSM_OK.
    while (taken.size() < kRecords) {
        ASSERT_EQ(staged.TakeAll(batch), VSM_OK);
        ASSERT_EQ(pending.PushAll(batch), VSM_OK);
        while (pending.Pop(out) == VSM_S_QUEUE_RECORD_TAKEN)
            taken.push_back(out.m_objectId.GetD1());
        std::this_thread::yield();
    }
    producer.join();
    // The inner loop drains pending completely, so a doubled record could push the size past 5000.
    // A lost or swapped one breaks the sequence checked below, where index 0 holds word 1.
    ASSERT_EQ(taken.size(), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i)
        ASSERT_EQ(taken[i], i + 1);
}

TEST(CmdQueue, EachAcceptedRecordIsTraced) {
    ScopedTestLog log;
    CCmdQueue queue;
    queue.Push(Record(DATA_CREATE_START, 0xAB));
    // 'X' is 88 in ASCII and is traced as that number, whereas DATA_CREATE_START is traced by
    // name. The sizes expected below, 0 and then 1, are those before each record went in.
    queue.Push(Record('X', 0xCD));
    const std::string text = log.Text();
    const CDataNotificationRecord sample = Record(DATA_CREATE_START, 0xAB);
    for (const std::string& line : {
             std::string("Data Notification Event - Queue Size = 0"),
             std::string("Type      = DATA_CREATE_START"),
             "Class ID  = " + sample.m_classId.ToString(),
             "Object ID = " + sample.m_objectId.ToString(),
             "Parent ID = " + sample.m_parentId.ToString(),
             std::string("Data Notification Event - Queue Size = 1"),
             std::string("Type      = 88"),
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(CmdQueue, AVerboseTraceRestoresTheLogLevel) {
    ScopedTestLog log;
    CVsmLog* current = GetLog();
    // At this level the trace must still appear when LogEvent is told to be verbose, and the level
    // must be back at error afterwards. LogEvent is called directly, with nothing pushed, so the
    // traced text can come from no other call.
    current->m_level = LOG_LEVEL_ERROR;
    CCmdQueue queue;
    queue.LogEvent(Record(DATA_DELETE, 1), true);
    EXPECT_EQ(current->m_level, LOG_LEVEL_ERROR);
    EXPECT_NE(log.Text().find("Type      = DATA_DELETE"), std::string::npos);
    current->m_level = LOG_LEVEL_VERBOSE;
}

TEST(CmdQueue, OneMessagePerQueuedRecord) {
    constexpr uint32_t kMessage = wnd::WM_APP + 7;
    int received = 0;
    const wnd::WindowHandle window = wnd::createWindow(
        "", [&received](wnd::WindowHandle self, uint32_t message, wnd::WParam w, wnd::LParam l) {
            // The window may get other messages too, so a message counts just when its number
            // matches and both parameters are zero.
            if (message == kMessage && w == 0 && l == 0)
                ++received;
            return wnd::defaultWindowProc(self, message, w, l);
        });
    ASSERT_NE(window, 0u);
    CCmdQueue queue;
    // An empty queue is no error: the call succeeds and posts nothing. Posted messages reach the
    // window procedure during dispatch, so the count is read after dispatching.
    EXPECT_EQ(queue.PostMessagePerItem(window, kMessage), VSM_OK);
    wnd::dispatchPendingMessages();
    EXPECT_EQ(received, 0);

    queue.Push(Record(DATA_UPDATE, 1));
    queue.Push(Record(DATA_UPDATE, 2));
    EXPECT_EQ(queue.PostMessagePerItem(window, kMessage), VSM_OK);
    wnd::dispatchPendingMessages();
    EXPECT_EQ(received, 2);
    // The window procedure holds a reference to the local counter, so the window is destroyed
    // before the counter goes out of scope.
    wnd::destroyWindow(window);
    // The two records still queued go with the queue.
}

#endif
