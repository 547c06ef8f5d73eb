// The post notification: which of the posted objects are fetched, and what
// reaches the download hook.
#include "foundation/ObjectClassIds.h"
#include "tests/transactions/ReceivedFrame.h"
#include "tests/transactions/RecordingServer.h"
#include "transactions/Listener.h"
#include "transactions/PostNotificationMsg.h"

#include <gtest/gtest.h>

namespace {

using vsm::test::RecordingServer;
using vsm::test::WireBody;
using vsm::test::WireFrame;

// The first group differs in each of these ids, so a record that mixed up object, parent and class
// would fail the comparison of its ids.
const char* const kObject = "{00000001-0000-0000-0000-00000000000a}";
const char* const kParent = "{00000002-0000-0000-0000-00000000000b}";
const char* const kClass = "{5afab4c0-ad81-11d2-8fdf-00104bd0f194}";
const char* const kCustomClass = "{5afab4c1-ad81-11d2-8fdf-00104bd0f194}";
const char* const kCustomType = "{00000003-0000-0000-0000-00000000000c}";
const char* const kNullId = "{00000000-0000-0000-0000-000000000000}";

// One posted object of the body. A null customType means that no further string follows the class
// id.
struct Entry {
    char kind;
    const char* classId;
    const char* customType = nullptr;
};

// Lays out the body as a count, then for each entry the kind byte, object, parent and class ids.
// The count comes from the list itself, so the test of a wrong count builds its own frame.
WireFrame Notification(int32_t version, const std::vector<Entry>& entries) {
    WireBody body;
    body.Int32(static_cast<int32_t>(entries.size()));
    for (const Entry& entry : entries) {
        body.Byte(static_cast<uint8_t>(entry.kind))
            .String(kObject)
            .String(kParent)
            .String(entry.classId);
        // Nothing in the body marks this string's presence, so a reader has to know from what it
        // has already read whether one follows. One too many would shift the fields of the next
        // entry.
        if (entry.customType)
            body.String(entry.customType);
    }
    return std::move(WireFrame("t_com_vesmar_session_updates")
                         .Int32("MsgType", 21)
                         .Int32("UserId", 9)
                         .Int32("SessionVersion", version)
                         .Body(body));
}

class PostNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener.SetEventSink(&server);
        // The line is put together before the list is moved away. Kinds come in list order, so
        // kept records C and D give "Download CD".
        CPostNotificationMsg::SetDownloadHook([this](DataNotificationList changes) {
            std::string kinds;
            for (const CDataNotificationRecord& record : changes)
                kinds += static_cast<char>(record.m_type);
            server.log.Add("Download " + kinds);
            downloaded = std::move(changes);
        });
    }
    // The hook is set through the class and captures this fixture, so it must be gone before the
    // fixture is.
    void TearDown() override { CPostNotificationMsg::SetDownloadHook(nullptr); }

    // The log is emptied first, so the returned lines belong to this one frame.
    std::vector<std::string> Deliver(const WireFrame& frame) {
        server.log.Clear();
        auto message = vsm::test::Receive(frame.Encode());
        listener.OnMessage(message.get());
        return server.log.Lines();
    }

    RecordingServer server;
    CListener listener{false};
    DataNotificationList downloaded;
};

TEST_F(PostNotificationTest, TheListKeepsWhatCanBeFetched) {
    // Makes kCustomType known as pending for the cases below, while kOtherType is left
    // unregistered.
    server.AddPendingCustomType(CId(kCustomType));
    const char* const kOtherType = "{00000004-0000-0000-0000-00000000000d}";
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<std::string> reports;
    };
    const std::vector<Case> cases = {
        {"a null class id is skipped",
         {{'C', kClass}, {'U', kNullId}, {'D', kClass}},
         {"SetSessionVersion 3", "Download CD"}},
        {"other kinds become I",
         {{'X', kClass}, {'M', kClass}},
         {"SetSessionVersion 3", "Download IM"}},
        {"an unregistered custom type is skipped unless deleted",
         {{'U', kCustomClass, kOtherType}, {'D', kCustomClass, kOtherType}},
         {"SetSessionVersion 3", "Download D"}},
        {"a pending custom type is kept",
         {{'U', kCustomClass, kCustomType}},
         {"SetSessionVersion 3", "Download U"}},
        {"an empty list sets the version only", {}, {"SetSessionVersion 3"}},
    };
    // A case without a "Download" line also proves that the hook was not called, because whole
    // logs are compared.
    for (const Case& test : cases)
        EXPECT_EQ(Deliver(Notification(3, test.entries)), test.reports) << test.name;
}

TEST_F(PostNotificationTest, RecordsCarryTheirIdsAndANullFourth) {
    Deliver(Notification(3, {{'C', kClass}}));
    ASSERT_EQ(downloaded.size(), 1u);
    EXPECT_EQ(downloaded[0].m_objectId, CId(kObject));
    EXPECT_EQ(downloaded[0].m_parentId, CId(kParent));
    EXPECT_EQ(downloaded[0].m_classId, CId(kClass));
    EXPECT_FALSE(!!downloaded[0].m_relatedId);
    EXPECT_EQ(downloaded[0].m_value, 0);
}

TEST_F(PostNotificationTest, ACountBeyondTheBodyIsAnUnderflow) {
    WireFrame frame("t_com_vesmar_session_updates");
    // The body ends right after its count of 1000000, so reading the first entry already runs out
    // of bytes.
    frame.Int32("MsgType", 21).Body(WireBody().Int32(1000000));
    auto message = vsm::test::Receive(frame.Encode());
    EXPECT_THROW(listener.OnMessage(message.get()), StreamUnderflow);
}

} // namespace
