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

#include <memory>

namespace {

namespace wnd = vsm::platform;

std::unique_ptr<CDataNotificationRecord> Record(int32_t kind, uint32_t objectWord) {
    auto record = std::make_unique<CDataNotificationRecord>();
    record->m_type = kind;
    record->m_objectId = CId(objectWord, 0, 0, 1);
    record->m_classId = CId(0xC1A55, 0, 0, 2);
    record->m_parentId = CId(0xFA, 0, 0, 3);
    return record;
}

} // namespace

TEST(CmdQueue, RecordsLeaveInTheOrderTheyCame) {
    ScopedTestLog log;
    CCmdQueue queue;
    for (uint32_t word = 1; word <= 3; ++word) {
        auto record = Record(DATA_UPDATE, word);
        ASSERT_EQ(queue.Push(record.get()), VSM_OK);
        record.release();
    }
    int32_t count = 0;
    EXPECT_EQ(queue.GetCount(count), VSM_OK);
    EXPECT_EQ(count, 3);
    for (uint32_t word = 1; word <= 3; ++word) {
        CDataNotificationRecord* out = nullptr;
        EXPECT_EQ(queue.Pop(out), VSM_S_QUEUE_RECORD_TAKEN);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_objectId.GetD1(), word);
        delete out;
    }
    CDataNotificationRecord* out = Record(DATA_UPDATE, 9).release();
    std::unique_ptr<CDataNotificationRecord> kept(out);
    EXPECT_EQ(queue.Pop(out), VSM_S_QUEUE_EMPTY);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(log.Text().find("Data Notification Event - Empty Queue!"), std::string::npos);
}

TEST(CmdQueue, EachAcceptedRecordIsTraced) {
    ScopedTestLog log;
    CCmdQueue queue;
    auto first = Record(DATA_CREATE_START, 0xAB);
    auto odd = Record('X', 0xCD);
    queue.Push(first.release());
    queue.Push(odd.release());
    const std::string text = log.Text();
    const CDataNotificationRecord sample = *Record(DATA_CREATE_START, 0xAB);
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
    current->m_level = LOG_LEVEL_ERROR;
    CCmdQueue queue;
    queue.LogEvent(*Record(DATA_DELETE, 1), true);
    EXPECT_EQ(current->m_level, LOG_LEVEL_ERROR);
    EXPECT_NE(log.Text().find("Type      = DATA_DELETE"), std::string::npos);
    current->m_level = LOG_LEVEL_VERBOSE;
}

TEST(CmdQueue, OneMessagePerQueuedRecord) {
    constexpr uint32_t kMessage = wnd::WM_APP + 7;
    int received = 0;
    const wnd::WindowHandle window = wnd::createWindow(
        "", [&received](wnd::WindowHandle self, uint32_t message, wnd::WParam w, wnd::LParam l) {
            if (message == kMessage && w == 0 && l == 0)
                ++received;
            return wnd::defaultWindowProc(self, message, w, l);
        });
    ASSERT_NE(window, 0u);
    CCmdQueue queue;
    EXPECT_EQ(queue.PostMessagePerItem(window, kMessage), VSM_OK);
    wnd::dispatchPendingMessages();
    EXPECT_EQ(received, 0);

    queue.Push(Record(DATA_UPDATE, 1).release());
    queue.Push(Record(DATA_UPDATE, 2).release());
    EXPECT_EQ(queue.PostMessagePerItem(window, kMessage), VSM_OK);
    wnd::dispatchPendingMessages();
    EXPECT_EQ(received, 2);
    wnd::destroyWindow(window);
    // The two records still queued go with the queue.
}

#endif
