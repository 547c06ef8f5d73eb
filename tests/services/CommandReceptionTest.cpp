// Blocks from the control application become commands that run one at a time,
// in arrival order, each deleted before the next starts.
#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "commands/VsmServicesCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/VsmException.h"
#include "objectmodel/VqsProject.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/services/FacadeFixture.h"
#include "tests/support/GoldenBlock.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace wnd = vsm::platform;

std::vector<std::string> g_events;

// A command whose Execute does what the test says and whose life shows in
// g_events.
class CScriptedCmd : public CVsmServicesCmd {
public:
    CScriptedCmd(std::string name, std::function<void()> work = {})
        : m_name(std::move(name)), m_work(std::move(work)) {}
    ~CScriptedCmd() override { g_events.push_back(m_name + " deleted"); }

    int32_t Execute() override {
        g_events.push_back(m_name + " runs");
        if (m_work)
            m_work();
        return 0;
    }
    const CId& GetClassId() const override { return CId::NoId(); }
    void Send() override {}
    void Initialize(CVsmMsg*) override {}

private:
    std::string m_name;
    std::function<void()> m_work;
};

// Hands the bytes to the library's messenger as the control application's
// send would, and runs the host's loop until they are handled.
void Deliver(const std::string& wire) {
    wnd::CopyData copy{0, static_cast<uint32_t>(wire.size()), wire.data()};
    wnd::sendMessage(IMessenger::GetMessenger()->GetLocalWnd(), wnd::WM_COPYDATA, 0,
                     reinterpret_cast<wnd::LParam>(&copy));
    wnd::dispatchPendingMessages();
}

std::string PrivateSpool() {
    std::string path;
    wnd::createUniqueFile(wnd::privateTempFolder(), "spool", ".vsm", path);
    return path;
}

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

class CommandReception : public vsm::test::FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        g_events.clear();
    }
    void Queue(const std::string& name, std::function<void()> work = {}) {
        m_services->QueueCommand(new CScriptedCmd(name, std::move(work)));
    }
    void Hold() {
        m_services->SetPauseNotificationsMode();
        m_services->SetPaused(true);
    }
};

using Events = std::vector<std::string>;

} // namespace

TEST_F(CommandReception, ACommandQueuedDuringAnotherRunsAfterItIsDeleted) {
    Queue("first", [this] {
        Queue("second");
        Queue("third");
        g_events.push_back("first ends");
    });
    EXPECT_EQ(g_events, (Events{"first runs", "first ends", "first deleted", "second runs",
                                "second deleted", "third runs", "third deleted"}));
}

TEST_F(CommandReception, WhatExecuteThrowsStopsOnlyThatCommand) {
    Queue("vsm",
          [] { ThrowVsmError(VSM_E_UNKNOWN, CVesmarId::NoId(), __LINE__, __FILE__, "test"); });
    Queue("long", [] { throw 5L; });
    Queue("std", [] { throw std::runtime_error("test"); });
    Queue("next");
    EXPECT_EQ(g_events, (Events{"vsm runs", "vsm deleted", "long runs", "long deleted", "std runs",
                                "std deleted", "next runs", "next deleted"}));
}

TEST_F(CommandReception, TheHoldKeepsOrderAndPausedAloneHoldsNothing) {
    m_services->SetPaused(true);
    Queue("unheld");
    EXPECT_EQ(g_events, (Events{"unheld runs", "unheld deleted"}));

    g_events.clear();
    Hold();
    Queue("a");
    Queue("b");
    EXPECT_TRUE(g_events.empty());
    m_services->SetPaused(false);
    Queue("c");
    EXPECT_EQ(g_events,
              (Events{"a runs", "a deleted", "b runs", "b deleted", "c runs", "c deleted"}));
}

TEST_F(CommandReception, DeletingTheServicesInsideExecuteEndsThePump) {
    Hold();
    Queue("deleting", [this] {
        delete m_services;
        m_services = nullptr;
    });
    Queue("behind");
    m_services->SetPaused(false);
    EXPECT_EQ(m_services->ExecuteQueuedCommands(), nullptr);
    // The command that ran is gone; the one behind it went with the services.
    EXPECT_EQ(g_events, (Events{"deleting runs", "behind deleted", "deleting deleted"}));
    EXPECT_EQ(CVsmServices::GetInstance(), nullptr);

    // A block for the services that arrives afterwards finds no receiver.
    Deliver(GoldenBlock(MSG_LOGGED_ON, 96).Wire());
    Deliver(GoldenBlock(MSG_DELETE_CURRENT_PROJECT, 16).Wire());
}

TEST_F(CommandReception, RefusedBlocksQueueNothingAndTheNextIsHandled) {
    vsm::test::TempFolder outside;
    const std::string foreign = outside.file("foreign.vsm");
    vsm::test::writeFile(foreign, "spool");
    const std::string linked = PrivateSpool();
    const std::string link = wnd::privateTempFolder() + "/link.vsm";
    ASSERT_EQ(::symlink(linked.c_str(), link.c_str()), 0);
    const std::string accepted = PrivateSpool();

    // Held, so that what is queued stays queued: destroying the services then
    // deletes the spool of every queued data notification.
    Hold();
    GoldenBlock claimsPayload(MSG_LOGGED_ON, 96);
    claimsPayload.Long(12, 1);
    Deliver(GoldenBlock(MSG_LOGGED_ON, 92).Wire());
    Deliver(GoldenBlock(MSG_LOGGED_ON, 100).Wire());
    Deliver(claimsPayload.Wire());
    Deliver(
        GoldenBlock(MSG_LOAD_SESSION_NOTIFICATION, 864, true).Long(828, 10).Payload("abcd").Wire());
    Deliver(GoldenBlock(MSG_DATA_NOTIFICATION, 1044).Text(16, foreign).Wire());
    Deliver(GoldenBlock(MSG_DATA_NOTIFICATION, 1044).Text(16, link).Wire());
    Deliver(GoldenBlock(MSG_DATA_NOTIFICATION, 1044).Text(16, accepted).Wire());

    delete m_services;
    m_services = nullptr;
    EXPECT_TRUE(Exists(foreign));
    EXPECT_TRUE(Exists(linked)) << "a link's target is never deleted";
    EXPECT_TRUE(Exists(link));
    EXPECT_FALSE(Exists(accepted)) << "the accepted spool was queued";
    ::unlink(link.c_str());
    ::unlink(linked.c_str());
}

TEST_F(CommandReception, AFailedDownloadReachesTheServices) {
    ScopedTestLog log;
    Deliver(GoldenBlock(MSG_MEDIA_DOWNLOAD_FAILED, 1064).Wire());
    EXPECT_NE(log.Text().find("CMediaDownloadFailedCmd::Execute"), std::string::npos);
}

TEST_F(CommandReception, DeletingTheCurrentProjectWithoutAProjectOnlyFreesTheBlock) {
    Deliver(GoldenBlock(MSG_DELETE_CURRENT_PROJECT, 16).Wire());
    EXPECT_TRUE(m_queue.staged.empty());
    EXPECT_EQ(m_queue.sends, 0);
}

// Block 424 is a bare block of 16 bytes: one of another size, or one that
// claims a payload, is refused and drops nothing; the right one drops the
// project.
TEST_F(CommandReception, ADeleteCurrentProjectBlockOfAnotherLayoutDropsNothing) {
    EnterStudio();
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    m_services->SetActiveProject(project->GetObjectId());
    ScopedTestLog log;
    GoldenBlock flagged(MSG_DELETE_CURRENT_PROJECT, 16);
    flagged.Long(12, 1);
    const std::pair<const char*, std::string> refused[] = {
        {"one byte short",
         GoldenBlock(MSG_DELETE_CURRENT_PROJECT, 16).Long(4, 15).Wire().substr(0, 15)},
        {"one byte long", GoldenBlock(MSG_DELETE_CURRENT_PROJECT, 17).Wire()},
        {"payload flag without payload", flagged.Wire()},
        {"with a payload",
         GoldenBlock(MSG_DELETE_CURRENT_PROJECT, 24, true).Long(16, 4).Payload("abcd").Wire()},
    };
    for (const auto& [name, wire] : refused) {
        Deliver(wire);
        EXPECT_TRUE(m_queue.staged.empty()) << name;
        EXPECT_TRUE(m_queue.pending.empty()) << name;
        EXPECT_EQ(CVqsProject::GetActiveProject(), project) << name;
    }
    EXPECT_NE(log.Text().find("block refused"), std::string::npos) << log.Text();

    Deliver(GoldenBlock(MSG_DELETE_CURRENT_PROJECT, 16).Wire());
    ASSERT_EQ(m_queue.pending.size(), 1u);
    EXPECT_EQ(m_queue.pending[0].m_type, DATA_DELETE);
    EXPECT_EQ(m_queue.pending[0].m_objectId, project->GetObjectId());
}

// A spool named through a folder link is kept by the path its check resolved:
// the link re-pointed afterwards cannot make dropping the spool delete a file
// outside the private temporary folder.
TEST_F(CommandReception, AQueuedSpoolKeepsThePathItsCheckResolved) {
    vsm::test::TempFolder outside;
    std::string real = wnd::privateTempFolder() + "/realXXXXXX";
    ASSERT_NE(::mkdtemp(real.data()), nullptr);
    const std::string via = real + ".via";
    ASSERT_EQ(::symlink(real.c_str(), via.c_str()), 0);
    vsm::test::writeFile(real + "/s.vsm", "spool");
    vsm::test::writeFile(outside.file("s.vsm"), "the user's own file");

    Hold();
    Deliver(GoldenBlock(MSG_DATA_NOTIFICATION, 1044).Text(16, via + "/s.vsm").Wire());
    ASSERT_EQ(::unlink(via.c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("").c_str(), via.c_str()), 0);
    delete m_services;
    m_services = nullptr;
    EXPECT_TRUE(Exists(outside.file("s.vsm")));
    EXPECT_FALSE(Exists(real + "/s.vsm")) << "the queued spool was the checked one";
    ::unlink(via.c_str());
    ::unlink((real + "/s.vsm").c_str());
    ::rmdir(real.c_str());
}
