// The windowed program posting to a session whose cache mirror refuses its
// logon: the error dialog says the mirror could not be reached, "Don't
// Mirror" takes the session off the mirror, and the post goes on to the
// stand-in server without it.
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "control/dialogs/FtpErrorDlg.h"
#include "platform/UniqueFd.h"
#include "server/ServerCommunication.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "tests/server/SamplePost.h"
#include "tests/shell/windows/LoggedOnApp.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/transport/StoredMirrorChoice.h"
#include "transport/ActiveCacheMirror.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <filesystem>

namespace vsm::test {
namespace {

// Queued Qt events are delivered only while this thread processes them, so every look at the
// condition handles the waiting events first. Without that the program under test would stand
// still during the wait.
template <typename Condition> bool PumpUntil(Condition condition) {
    return Eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

TEST(WindowedMirror, AMirrorThatRefusesTheLogonIsReportedAndThePostGoesOnWithoutIt) {
    if (!MirrorFtpServer::Available())
        GTEST_SKIP() << "pyftpdlib is missing";
    DevServer server;
    ASSERT_TRUE(server.IsRunning());
    ASSERT_TRUE(
        server.Command(R"({"cmd": "add_account", "name": "bob", "password": "pw", "user_id": 8})"));
    const int32_t session = AddSession(
        server,
        R"({"cmd": "add_session", "name": "Take 1", "creator": "bob", "users": [[8, "bob"]]})");
    ASSERT_NE(session, 0);
    // The stored password is not the mirror's.
    MirrorFtpServer mirror(kMirrorUser, "the mirror's own password");
    // Stored before the program starts, so that the choice is already there when the session is
    // joined.
    StoreMirrorChoice(session, mirror.Server());

    platform::UniqueFd null(::open("/dev/null", O_WRONLY));
    shell::HeadlessOutput output(null.get());
    AnsweringUiService boxes;
    auto app = StartLoggedOn(server, "bob", "pw", output);
    ASSERT_NE(app, nullptr);
    auto* facade = dynamic_cast<CServerCommunication*>(GetServerCommunication());
    ASSERT_NE(facade, nullptr);
    GetControlServices()->GoToSession(static_cast<uint32_t>(session));
    ASSERT_TRUE(PumpUntil([&] { return GetControlServices()->GetSessionId() == session; }));
    // Checks the premise before anything is posted: the session really is mirrored. The same
    // lookup near the end must then give the opposite answer.
    ASSERT_TRUE(mirror::IsMirrored(mirror::LookUpSessionConfig(session)));
    // As the host does before it posts.
    facade->EnablePostReceive(CVsmMsg::Allocate(MSG_ENABLE_POST_RECEIVE, 16));
    ASSERT_TRUE(PumpUntil([&] { return facade->IsReceivingSessionUpdates(); }));
    facade->AddPendingCustomType(SamplePost::kCustomType);

    std::string shown;
    // The answer is arranged before the post because the error dialog is modal and comes up as a
    // result of posting. The label is copied first, since the click on 1081 ends the dialog.
    WhenModal([&shown](QDialog& error) {
        shown = Control<QLabel>(error, 1080)->text().toStdString();
        QTest::mouseClick(Control<QPushButton>(error, 1081), Qt::LeftButton);
    });
    TempFolder media;
    const SamplePost sample;
    const auto spool = sample.Write(media.path());
    // The block holds two paths in fields of 1024 bytes: the first starts at byte 16, the second
    // at 16 + 1024 = 1040. Copying at most 1023 bytes keeps the first path out of the second
    // field, and strncpy fills the rest of those 1023 bytes with zeros.
    CVsmMsg* block = CVsmMsg::Allocate(MSG_POST, 3088);
    auto* bytes = reinterpret_cast<char*>(block);
    std::strncpy(bytes + 16, spool.first.c_str(), 1023);
    std::strncpy(bytes + 1040, spool.second.c_str(), 1023);
    facade->Post(block);

    const std::string held = server.Folder() + "/media/session-" + std::to_string(session) + "/" +
                             SamplePost::kTake.ToHexString();
    // The file can exist before it is fully written, so its bytes are compared too. The dialog's
    // text is checked only after this wait, which handles the events the post depends on.
    EXPECT_TRUE(PumpUntil([&] {
        return std::filesystem::exists(held) && readFile(held) == sample.take;
    })) << "the post reached the server";
    EXPECT_EQ(shown, "Cannot connect to the server specified in your cache mirror settings for "
                     "this session.  Please modify your cache mirror settings for this session "
                     "and then click OK.");
    EXPECT_TRUE(mirror::LookUpSessionConfig(session)->IsWanSessions()) << "Don't Mirror";
    EXPECT_TRUE(std::filesystem::is_empty(mirror.Root())) << "nothing reached the mirror";
    StoreMirrorChoice(0, "-");
    // Ends the program while the media folder still exists. Left to scope, the folder, declared
    // later, would be destroyed before it.
    app.reset();
}

} // namespace
} // namespace vsm::test
