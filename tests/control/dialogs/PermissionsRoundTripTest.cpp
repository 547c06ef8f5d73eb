// Permissions edited in the dialog travel to the stand-in server and back,
// and change what another user may do there: a user set to Read Only has
// his post refused, and one set to Read/Write again is given a ticket.
#include "control/dialogs/PermissionsDialog.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/PostSpool.h"
#include "persistence/SpoolObjAdaptor.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/transactions/StandInFixture.h"
#include "transactions/GetPermissionsTxn.h"
#include "transactions/PostTxn.h"
#include "transactions/SetPermissionsTxn.h"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cstdlib>

namespace vsm::test {
namespace {

using dialogs::CPermissionsDialog;

constexpr int32_t kBob = 8;

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class PermissionsRoundTrip : public StandInFixture {
protected:
    // A session of ann's that bob takes part in.
    int32_t MakeSession() {
        Stand().Command(R"({"cmd": "add_account", "name": "bob", "password": "pw", "user_id": 8})");
        const std::string made =
            Stand().Control(R"({"cmd": "add_session", "name": "Take 1", "creator": "ann",)"
                            R"( "users": [[7, "ann"], [8, "bob"]]})");
        const size_t at = made.find("\"session_id\": ");
        return at == std::string::npos ? 0 : std::atoi(made.c_str() + at + 14);
    }
    // Ann opens the session's permissions, sets bob's level with the slider
    // and presses OK; the dialog's list goes to the server.
    void SetBobsLevel(int32_t session, int level) {
        Handler().QueueTxn(new CGetPermissionsTxn(session, 2));
        ASSERT_TRUE(log.WaitFor("FireOnPermissions"));
        const std::string line = log.Matching("FireOnPermissions").back();
        const std::vector<uint8_t> received = FromHex(line.substr(line.rfind(' ') + 1));
        log.Clear();

        RecordingControlServices services;
        QPointer<CPermissionsDialog> dialog =
            new CPermissionsDialog({[&services] { return &services; }, nullptr});
        dialog->Create();
        dialog->SetTarget(session, 2, "Take 1");
        ASSERT_TRUE(dialog->LoadPermissions(received.data(), received.size()));
        auto* list = Control<QListWidget>(*dialog, 1142);
        const auto bob = list->findItems("bob", Qt::MatchExactly);
        ASSERT_EQ(bob.size(), 1);
        bob.front()->setSelected(true);
        Control<QSlider>(*dialog, 1123)->setValue(level);
        QTest::mouseClick(Control<QPushButton>(*dialog, 1), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(dialog.isNull());

        CPersistentMemoryBuffer sent(1024);
        sent.Write(services.sentPermissions.data(), 1,
                   static_cast<unsigned int>(services.sentPermissions.size()));
        Handler().QueueTxn(new CSetPermissionsTxn(session, 2, sent));
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(log.Matching("FireOnSetPermissionsFailed").empty());
    }
    void Reconnect(const char* user, const char* password, int32_t userId) {
        TearDown();
        SetUp();
        ASSERT_TRUE(Connect());
        Handler().QueueTxn(new CLoginTxn(user, password));
        ASSERT_TRUE(log.WaitFor("SetConnectionState 6"));
        ASSERT_TRUE(WaitIdle());
        CStatus::GetStatus()->SetUserId(userId);
        CStatus::GetStatus()->SetUserName(user);
        log.Clear();
    }
    // Bob posts one new object to the session; the stand-in's answer to the
    // post's ticket request.
    std::string BobPosts(int32_t session) {
        CStatus::GetStatus()->SetSessionId(session);
        CPostSpool spool;
        CPersistentMemoryBuffer data(64);
        data.Write("object stream", 1, 13);
        CSpoolObject created;
        created.m_objectId = CId(0xC0, 0, 0, 1);
        created.m_type = DATA_CREATE_START;
        created.m_data = &data;
        EXPECT_EQ(spool.WriteRecord(created), 0);
        spool.Keep();
        spool.Close();
        auto* post = new CPostTxn(
            std::make_unique<CPostSpool>(spool.GetChangeSpoolPath(), spool.GetMediaSpoolPath()),
            false, "a comment", false);
        // The newest answer to a ticket request once there is one more.
        const auto answers = [this] {
            return Stand().Control(R"({"cmd": "answers", "type": 44, "count": 64})");
        };
        const auto count = [](const std::string& text) {
            size_t n = 0;
            for (size_t at = text.find("\"MsgType\": 44"); at != std::string::npos;
                 at = text.find("\"MsgType\": 44", at + 1))
                ++n;
            return n;
        };
        const size_t before = count(answers());
        // Answers travel on the session requests queue: a member consumes it.
        EXPECT_EQ(
            GetMessageManager()->AddConsumers({{"q_com_vesmar_session_requests", &queue, ""}}), 0);
        Handler().QueueTxn(post);
        std::string answer;
        Eventually([&] { return count(answer = answers()) > before; });
        answer = answer.substr(answer.rfind("\"MsgType\": 44"));
        // What the post does after the ticket does not matter here.
        Handler().CancelAllTxnsDisconnect();
        WaitIdle();
        return answer;
    }
};

TEST_F(PermissionsRoundTrip, AReadOnlyUsersPostIsRefused) {
    const int32_t session = MakeSession();
    ASSERT_NE(session, 0);
    ASSERT_TRUE(LogOn());
    SetBobsLevel(session, 1);
    Reconnect("bob", "pw", kBob);
    EXPECT_NE(BobPosts(session).find("Read only"), std::string::npos);

    Reconnect("ann", "secret", kAnn);
    SetBobsLevel(session, 2);
    Reconnect("bob", "pw", kBob);
    const std::string answer = BobPosts(session);
    EXPECT_EQ(answer.find("Read only"), std::string::npos) << answer;
    EXPECT_NE(answer.find("FileCount"), std::string::npos) << answer;
}

} // namespace
} // namespace vsm::test
