// The services events stub between a control services record and the library's
// end of the command channel: which event runs, which command block the library
// gets, in which order, and how the library's requests 300 to 306 are taken.
#include "control/ServicesEventsStub.h"
#include "channel/IMessenger.h"
#include "channel/LoadSessionBlock.h"
#include "channel/MsgBlockReader.h"
#include "channel/MsgHandler.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmException.h"
#include "foundation/VsmSessionInfo.h"
#include "foundation/VsmUserInfo.h"
#include "persistence/PostSpool.h"
#include "platform/Files.h"
#include "platform/UserFolders.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/channel/MessengerHelpers.h"
#include "tests/control/ControlFixture.h"
#include "tests/control/RecordingServiceEvents.h"
#include "tests/support/BlockCases.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/GoldenBlock.h"
#include "tests/support/Hex.h"
#include "tests/support/TempFolder.h"
#include "transport/IServerCommunication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace wnd = vsm::platform;
using vsm::test::kEventResult;
using Lines = std::vector<std::string>;
using Wires = std::vector<std::string>;

constexpr int32_t kEventsHandler = 3;
constexpr int32_t kRefused = static_cast<int32_t>(0x88140102);
constexpr int32_t kUserCancelled = 0x00040103;

// A request block of the library for the stub, as the layout tables give it.
GoldenBlock Request(int32_t code, int32_t size, bool payloadWords = false) {
    GoldenBlock block(code, size, payloadWords);
    block.Long(8, kEventsHandler);
    return block;
}

std::string PrivateSpool() {
    std::string path;
    if (!wnd::createUniqueFile(wnd::privateTempFolder(), "spool", ".vsm", path).valid())
        throw std::runtime_error("no spool file");
    return path;
}

// The facade as far as the stub uses it.
class RecordingFacade final : public IServerCommunication {
public:
    RecordingFacade() { SetServerCommunication(this); }
    ~RecordingFacade() override { SetServerCommunication(nullptr); }

    void SetSessionCustomInfo(uint32_t size, const void* bytes) override {
        customInfo.assign(static_cast<const char*>(bytes), size);
        customInfoCalls++;
    }
    void ResetSessionCreation() override { resets++; }
    bool IsLoggingOff() override { return false; }
    int32_t Reconnect() override { return 0; }

    std::string customInfo = "<never set>";
    int customInfoCalls = 0;
    int resets = 0;
};

// The window work of the control services' events as "window" lines of the
// timeline, so that their order with the library's blocks shows.
class TimelineShell final : public vsm::test::RecordingShell {
public:
    explicit TimelineShell(vsm::test::Timeline& timeline) : m_timeline(timeline) {}

    void SetStatusText(const std::string&, bool) override { m_timeline.Add("window"); }
    void SetSessionTitle(int32_t, const std::string&, const std::string&) override {
        m_timeline.Add("window");
    }
    void SetWebTarget(const std::string&, const std::string&) override { m_timeline.Add("window"); }
    void AddChatUser(int32_t) override { m_timeline.Add("window"); }
    void RemoveChatUser(int32_t) override { m_timeline.Add("window"); }
    void EnableChat(bool) override { m_timeline.Add("window"); }
    BoxAnswer ShowMessageBox(const std::string&, const std::string&, BoxButtons) override {
        m_timeline.Add("window");
        return BOX_OK;
    }

private:
    vsm::test::Timeline& m_timeline;
};

// A timeline with each run of lines that are no block as one "event" line.
Lines Shape(const Lines& timeline, bool withEvents = true) {
    Lines shape;
    for (const std::string& line : timeline) {
        const bool block = line.rfind("cmd ", 0) == 0;
        if (block)
            shape.push_back(line);
        else if (withEvents && (shape.empty() || shape.back() != "event"))
            shape.push_back("event");
    }
    return shape;
}

class ServicesEventsStubTest : public ::testing::Test {
protected:
    void SetUp() override {
        IMessenger* messenger = IMessenger::CreateMessenger();
        ASSERT_NE(messenger, nullptr);
        messenger->SetRemoteWnd(m_peer.handle());
        m_ownStub = std::make_unique<CVsmServicesEventsStub>(m_events, m_names);
        m_stub = m_ownStub.get();
        m_snapshot.Keep();
    }
    void TearDown() override {
        m_ownStub.reset();
        m_services.reset();
        IMessenger::Delete();
        std::remove(m_spool.c_str());
    }

    Wires Sent() {
        Wires wires;
        for (const auto& block : m_peer.blocks())
            wires.emplace_back(block.begin(), block.end());
        return wires;
    }

    // Hands the bytes to the messenger as the library's process would, and
    // returns the receiver's answer.
    int32_t Deliver(const std::string& wire) {
        wnd::CopyData copy{0, static_cast<uint32_t>(wire.size()), wire.data()};
        return static_cast<int32_t>(wnd::sendMessage(IMessenger::GetMessenger()->GetLocalWnd(),
                                                     wnd::WM_COPYDATA, m_peer.handle(),
                                                     reinterpret_cast<wnd::LParam>(&copy)));
    }

    void Clear() { m_timeline.Restart(); }

    // The stub of the real control services in place of the test's own, with
    // a recording shell and no dispatcher: window work runs at once.
    void UseControlServices() {
        m_ownStub.reset();
        m_services = std::make_unique<CVsmControlServices>();
        m_services->SetShell(&m_shell);
        m_stub = &m_services->GetEventsStub();
    }

    // One case per operation of the stub: what it runs, the timeline of events
    // and blocks it gives, the blocks the library gets and the result.
    struct OperationCase {
        const char* what;
        std::function<int32_t()> call;
        Lines timeline;
        Wires wires = {};
        int32_t result = 0;
    };
    std::vector<OperationCase> Operations();

    std::string m_spool = PrivateSpool();
    CVsmUserInfo m_bea{CVesmarId(0, 0, 0, 5), "Bea"};
    CPostSpool m_snapshot{"/x/change.vsm", "/x/media.vsm"};
    std::unique_ptr<CPersistentMemoryBuffer> m_ids = StoreOf(kSentOwnershipIds);
    std::unique_ptr<CPersistentMemoryBuffer> m_table = StoreOf(kSentOwnershipTable);
    std::unique_ptr<CPersistentMemoryBuffer> m_compressed = StoreOf(kSentCompressed);
    std::unique_ptr<CPersistentMemoryBuffer> m_decompressed = StoreOf(kSentDecompressed);
    CPersistentMemoryBuffer m_permissions{16};

    vsm::test::RecordingPeerWindow m_peer;
    vsm::test::Timeline m_timeline{m_peer};
    vsm::test::RecordingServiceEvents m_events{m_timeline};
    vsm::test::FixedChatNames m_names;
    RecordingFacade m_facade;
    TimelineShell m_shell{m_timeline};
    std::unique_ptr<CVsmServicesEventsStub> m_ownStub;
    std::unique_ptr<CVsmControlServices> m_services;
    CVsmServicesEventsStub* m_stub = nullptr;
};

std::vector<ServicesEventsStubTest::OperationCase> ServicesEventsStubTest::Operations() {
    // The blocks are those of the command table, for the same values.
    const auto golden = [this](int32_t code) { return Wires{GoldenOf(code, m_spool)}; };
    return std::vector<OperationCase>{
        // Operations that reach the library.
        {"user joined",
         [this] { return m_stub->OnUserJoined(m_bea), 0; },
         {"OnUserJoined 5 Bea", "cmd 421"},
         golden(421)},
        {"user left",
         [this] { return m_stub->OnUserLeft(6), 0; },
         {"OnUserLeft 6", "cmd 422"},
         golden(422)},
        {"logged off: the library first",
         [this] { return m_stub->OnLoggedOff("Server closed the session"), 0; },
         {"cmd 402", "OnLoggedOff Server closed the session"},
         golden(402)},
        {"logged on",
         [this] {
             CId::SetSeed(kSentFirstSeed, kSentSecondSeed);
             return m_stub->OnLoggedOn("Ann", 0x01020304, true), 0;
         },
         {"cmd 401"},
         golden(401)},
        {"post complete",
         [this] { return m_stub->OnPostComplete(-2, "failed", &m_snapshot), 0; },
         {"OnPostComplete 0", "cmd 403"},
         golden(403)},
        {"session left",
         [this] { return m_stub->OnSessionLeft(), 0; },
         {"OnSessionLeft", "cmd 411"},
         golden(411)},
        {"session created, no project: a null project id",
         [this] { return m_stub->OnSessionCreated(), 0; },
         {"cmd 412"},
         {GoldenBlock(412, 32).Wire()}},
        {"session deleted",
         [this] { return m_stub->OnSessionDeleted(), 0; },
         {"cmd 413"},
         golden(413)},
        {"data downloaded",
         [this] { return m_stub->OnDataDownloaded(m_spool.c_str(), true), 0; },
         {"cmd 400"},
         golden(400)},
        {"download failed",
         [this] { return m_stub->OnDownloadFailed(static_cast<int32_t>(0x88040108)), 0; },
         {"cmd 414"},
         golden(414)},
        {"load failed",
         [this] { return m_stub->OnLoadSessionFailed(17, "no such session", 77), 0; },
         {"OnLoadSessionFailed 17 no such session 77", "cmd 416"},
         golden(416)},
        {"the user chose a session for the host",
         [this] { return m_stub->OnLoadSessionRequest(77), 0; },
         {"OnLoadSessionRequest", "cmd 417"},
         golden(417)},
        {"permissions changed",
         [this] { return m_stub->OnPermissionsChanged(3, 7, 99), 0; },
         {"cmd 418"},
         golden(418)},
        {"session created with its project",
         [this] { return m_stub->OnSessionCreatedOrDeleted(kSentProject), 0; },
         {"cmd 412"},
         golden(412)},
        {"the null project: session deleted",
         [this] { return m_stub->OnSessionCreatedOrDeleted(CVesmarId::NoId()), 0; },
         {"cmd 413"},
         golden(413)},
        {"ownership set",
         [this] { return m_stub->OnSetOwnership(m_ids.get(), 12), 0; },
         {"cmd 419"},
         golden(419)},
        {"ownership requested",
         [this] { return m_stub->OnRequestOwnership(m_ids.get(), 13), 0; },
         {"cmd 420"},
         golden(420)},
        {"ownership table",
         [this] { return m_stub->OnInitializeOwnership(m_table.get()), 0; },
         {"cmd 423"},
         golden(423)},
        {"media downloaded",
         [this] { return m_stub->OnMediaDownloaded(kSentAsset, 2), 0; },
         {"cmd 404"},
         golden(404)},
        {"media download failed",
         [this] { return m_stub->OnMediaDownloadFailed(kSentAsset, 3, 0x88040114, "no route"), 0; },
         {"cmd 405"},
         golden(405)},
        {"media compressed",
         [this] { return m_stub->OnMediaCompressed(m_compressed.get()), 0; },
         {"cmd 406"},
         golden(406)},
        {"media decompressed",
         [this] { return m_stub->OnMediaDecompressed(m_decompressed.get()), 0; },
         {"cmd 408"},
         golden(408)},
        {"compression failed",
         [this] { return m_stub->OnMediaCompressFailed(kSentAsset, 1, -5), 0; },
         {"cmd 407"},
         golden(407)},
        {"decompression failed: never the compression code",
         [this] { return m_stub->OnMediaDecompressFailed(kSentAsset, 4, 9), 0; },
         {"cmd 409"},
         golden(409)},

        // Operations for the windows only.
        {"public chat",
         [this] { return m_stub->OnChat(5, "hi"), 0; },
         {"OnChatText Bea: hi\\r\\n"}},
        {"messages",
         [this] { return m_stub->OnMessagesAvailable(2), 0; },
         {"OnMessagesAvailable 2"}},
        {"connection lost",
         [this] { return m_stub->OnConnectionLost(8); },
         {"OnConnectionLost 8"},
         {},
         kEventResult},
        {"server message answers the box's result",
         [this] { return m_stub->OnServerMessage("Hello", "https://a.example/", true); },
         {"OnServerMessage Hello https://a.example/ 1"}},
        {"status",
         [this] { return m_stub->OnStatusText("Busy", true), 0; },
         {"OnStatusText Busy 1"}},
        {"url",
         [this] { return m_stub->OnUrlReceived("https://u/"), 0; },
         {"OnOpenUrl https://u/"}},
        {"named url",
         [this] { return m_stub->OnNamedUrl("HOME", "https://h/"), 0; },
         {"OnNamedUrl HOME https://h/"}},
        {"post start", [this] { return m_stub->OnPostStart(), 0; }, {"OnPostStart"}},
        {"download start",
         [this] { return m_stub->OnDownloadStart(true), 0; },
         {"OnDownloadStart 1"}},
        {"download end", [this] { return m_stub->OnDownloadEnd(false), 0; }, {"OnDownloadEnd 0"}},
        {"paused", [this] { return m_stub->OnPaused(), 0; }, {"OnPaused"}},
        {"resumed", [this] { return m_stub->OnResumed(), 0; }, {"OnResumed"}},
        {"connection state",
         [this] { return m_stub->OnConnectionState(4); },
         {"OnConnectionState 4"},
         {},
         kEventResult},
        {"logon failed",
         [this] { return m_stub->OnLogonFailed(9); },
         {"OnLogonFailed 9"},
         {},
         kEventResult},
        {"cache-mirror choice returns once chosen",
         [this] { return m_stub->OnCacheMirrorConfigNeeded(12, "Proj", "Sess"), 0; },
         {"ChooseCacheMirrorConfig 12 Proj Sess"}},
        {"cache-mirror error: the arguments change places and nothing waits",
         [this] { return m_stub->OnCacheMirrorError(-7, 12), 0; },
         {"OnCacheMirrorError 12 -7"}},
        {"project folder failed",
         [this] { return m_stub->OnCreateProjectFolderFailed(4), 0; },
         {"OnCreateProjectFolderFailed 4"}},
        {"folder view",
         [this] { return m_stub->OnFileSystemView("/v/x.xml", "Root", true), 0; },
         {"OnFileSystemView /v/x.xml Root 1"}},
        {"folder view failed",
         [this] { return m_stub->OnFileSystemViewFailed(5, 6), 0; },
         {"OnFileSystemViewFailed 5 6"}},
        {"permissions",
         [this] { return m_stub->OnPermissions(&m_permissions), 0; },
         {"OnPermissions 1"}},
        {"get permissions failed",
         [this] { return m_stub->OnGetPermissionsFailed(3), 0; },
         {"OnGetPermissionsFailed 3"}},
        {"set permissions failed",
         [this] { return m_stub->OnSetPermissionsFailed(4), 0; },
         {"OnSetPermissionsFailed 4"}},
        {"reconnect failed",
         [this] { return m_stub->OnReconnectFailed(60); },
         {"OnReconnectFailed 60"},
         {},
         kEventResult},
        {"reconnecting",
         [this] { return m_stub->OnReconnecting(); },
         {"OnReconnecting"},
         {},
         kEventResult},
        {"progress reset", [this] { return m_stub->OnResetProgress(), 0; }, {"ResetProgress"}},
        {"missing plug-in",
         [this] { return m_stub->OnMissingPlugIn("Quib", "a.qbc"), 0; },
         {"OnMissingPlugIn Quib a.qbc"}},
        {"delivery price: nothing", [this] { return m_stub->OnDeliveryPrice(1, "x"), 0; }, {}},
        {"delivery failed: nothing",
         [this] { return m_stub->OnCreateDeliveryFailed(1, "x", 2), 0; },
         {}},
        // The log-off follows through the main window; the windows keep why.
        {"remote log-off",
         [this] { return m_stub->OnRemoteLogoff("elsewhere"), 0; },
         {"OnRemoteLogoff elsewhere"}},
    };
}

TEST_F(ServicesEventsStubTest, EveryOperationRunsItsEventAndCommandInOrder) {
    for (const OperationCase& c : Operations()) {
        SCOPED_TRACE(c.what);
        Clear();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(m_timeline.Take(), c.timeline);
        const Wires sent = Sent();
        ASSERT_EQ(sent.size(), c.wires.size());
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(vsm::test::Hex(sent[i]), vsm::test::Hex(c.wires[i]));
    }
}

// The same table with the real control services behind the stub: the same
// blocks, and the window work of an event on the same side of its block as
// the event (or none at all, where the event shows nothing).
TEST_F(ServicesEventsStubTest, WithTheControlServicesEveryCommandIsTheSame) {
    UseControlServices();
    for (const OperationCase& c : Operations()) {
        if (c.wires.empty())
            continue;
        SCOPED_TRACE(c.what);
        Clear();
        EXPECT_EQ(c.call(), c.result);
        const Lines shape = Shape(m_timeline.Take());
        if (shape != Shape(c.timeline)) {
            EXPECT_EQ(shape, Shape(c.timeline, false));
        }
        const Wires sent = Sent();
        ASSERT_EQ(sent.size(), c.wires.size());
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(vsm::test::Hex(sent[i]), vsm::test::Hex(c.wires[i]));
    }
}

// The library's end in a process of its own, in library mode: every block that
// arrives is recorded as one line, its bytes as they came (the payload slot,
// which means nothing across processes, as 0) and whether the library's
// command for its code took it; after count blocks the process ends.
class CLibraryRecorder : public CMsgHandler {
public:
    CLibraryRecorder(const std::string& path, size_t count)
        : CMsgHandler(HANDLER_SERVICES), m_record(path), m_count(count) {
        for (int32_t code = MSG_DATA_NOTIFICATION; code <= MSG_INITIALIZE_OWNERSHIP; ++code)
            RegisterToRcv(code, MsgCallback(this, &CLibraryRecorder::OnBlock));
    }

private:
    void OnBlock(CVsmMsg* block) {
        std::string wire(reinterpret_cast<const char*>(block), static_cast<size_t>(block->size));
        if (block->hasPayload == 1) {
            std::memset(wire.data() + 20, 0, 4);
            if (const auto* payload = static_cast<const char*>(block->GetPayload()))
                wire.append(payload, static_cast<size_t>(block->GetPayloadSize()));
        }
        std::string verdict = "taken";
        try {
            ReadAsItsBlock(block);
        } catch (const CVsmException&) {
            verdict = "refused";
        }
        m_record << vsm::test::Hex(wire) << ' ' << verdict << std::endl;
        if (++m_received == m_count)
            wnd::postQuitMessage(0);
    }

    std::ofstream m_record;
    size_t m_count;
    size_t m_received = 0;
};

} // namespace

VSM_TEST_CHILD(libraryPeer) {
    IMessenger* messenger = IMessenger::CreateMessenger();
    if (!messenger)
        return 10;
    messenger->SetIs3PA();
    CLibraryRecorder recorder(args.at(1), std::stoul(args.at(2)));
    return vsm::test::ServePeer(*messenger, static_cast<VsmWindowHandle>(std::stoul(args.at(0))));
}

namespace {

// The control services' stub sends, the library in another process takes.
TEST_F(ServicesEventsStubTest, TheLibraryInItsOwnProcessTakesEveryCommand) {
    UseControlServices();
    std::vector<OperationCase> senders;
    std::string expected;
    for (OperationCase& c : Operations()) {
        for (const std::string& wire : c.wires)
            expected += vsm::test::Hex(wire) + " taken\n";
        if (!c.wires.empty())
            senders.push_back(std::move(c));
    }
    vsm::test::TempFolder folder;
    const std::string record = folder.file("record");
    IMessenger* messenger = IMessenger::GetMessenger();
    auto child = vsm::test::ChildProcess::start(
        "libraryPeer", {std::to_string(messenger->GetLocalWnd()), record,
                        std::to_string(std::count(expected.begin(), expected.end(), '\n'))});
    vsm::test::Eventually([&] { return messenger->GetRemoteWnd() != m_peer.handle(); }, 20000,
                          [] { wnd::waitPumpingMessages({}, 5); });
    ASSERT_NE(messenger->GetRemoteWnd(), m_peer.handle()) << "the library registered its window";

    for (const OperationCase& c : senders)
        c.call();
    ASSERT_TRUE(child.waitFor(20000));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(vsm::test::readFile(record), expected);
}

TEST_F(ServicesEventsStubTest, ASessionLoadedReachesTheLibraryWithItsRecord) {
    CVsmSessionInfo session("Jam", 44100, 16);
    m_stub->OnSessionLoaded(&session, kSentProject, true);
    EXPECT_EQ(m_timeline.Take(), (Lines{"OnSessionLoaded Jam", "cmd 415"}));

    // The library reads the block back as its own.
    const Wires sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    std::string reason;
    CLoadSessionBlock received;
    received.Initialize(vsm::msgblock::ReadReceivedMsg(sent[0].data(), sent[0].size(), reason));
    ASSERT_NE(received.GetSessionInfo(), nullptr);
    char* name = received.GetSessionInfo()->GetSessionNameCopy();
    EXPECT_STREQ(name, "Jam");
    VsmDeallocate(name);
    EXPECT_EQ(received.GetProjectId(), kSentProject);
    EXPECT_TRUE(received.IsKova());
}

TEST_F(ServicesEventsStubTest, ChatLinesNameTheirWriter) {
    const struct {
        const char* what;
        std::function<void()> call;
        Lines timeline;
    } cases[] = {
        {"the server's line", [&] { m_stub->OnChat(0, "Welcome"); }, {"OnChatText Welcome\\r\\n"}},
        {"a session user", [&] { m_stub->OnChat(5, "hi"); }, {"OnChatText Bea: hi\\r\\n"}},
        {"the local user, by the logon's name",
         [&] { m_stub->OnChat(3, "me"); },
         {"OnChatText ann: me\\r\\n"}},
        {"a writer not in the session",
         [&] { m_stub->OnChat(9, "?"); },
         {"OnChatText Unknown Name: ?\\r\\n"}},
        {"to the local user from 11, not in the session: the conversation with 11",
         [&] { m_stub->OnPrivateChat(11, 3, "psst"); },
         {"OnPrivateChatText 11 Unknown Name: psst\\r\\n"}},
        {"to the local user from 7, in the session: the conversation with 7",
         [&] { m_stub->OnPrivateChat(7, 3, "psst"); },
         {"OnPrivateChatText 7 Cy: psst\\r\\n"}},
        {"sent by the local user to 7: the conversation with 7",
         [&] { m_stub->OnPrivateChat(3, 7, "yes"); },
         {"OnPrivateChatText 7 ann: yes\\r\\n"}},
        {"between two other users: not shown", [&] { m_stub->OnPrivateChat(5, 7, "x"); }, {}},
        {"a line end in a name cannot start a line that seems another user's",
         [&] {
             m_names.sessionUsers[13] = "Eve\r\nBea";
             m_stub->OnChat(13, "hi");
         },
         {"OnChatText Eve\xEF\xBF\xBD\xEF\xBF\xBD"
          "Bea: hi\\r\\n"}},
        {"a line end in a text cannot start a line that seems another user's",
         [&] { m_stub->OnChat(5, "I agree\r\nann: keeps all\nroyalties"); },
         {"OnChatText Bea: I agree\xEF\xBF\xBD\xEF\xBF\xBD"
          "ann: keeps all\xEF\xBF\xBDroyalties\\r\\n"}},
        {"nor in a private one",
         [&] { m_stub->OnPrivateChat(7, 3, "a\nb"); },
         {"OnPrivateChatText 7 Cy: a\xEF\xBF\xBD"
          "b\\r\\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(m_timeline.Take(), c.timeline);
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ServicesEventsStubTest, LoadRequestsChooseTheirVariant) {
    const uint32_t none = 0xFFFFFFFF;
    const struct {
        const char* what;
        uint32_t folder, item, rate, depth;
        std::string event;
    } cases[] = {
        {"nothing given", none, none, 0, 0, "RequestLoadSession Load"},
        {"folder and item", 4, 5, 0, 0, "RequestLoadSessionWithFolder 4 5 Load"},
        {"item 5 without a folder is no folder; depth 16 alone is a format", none, 5, 0, 16,
         "RequestLoadSessionWithFormat 0 16 Load"},
        {"a folder without an item is no folder", 4, none, 44100, 0,
         "RequestLoadSessionWithFormat 44100 0 Load"},
        {"everything", 4, 5, 48000, 24, "RequestLoadSessionWithFolderAndFormat 4 5 48000 24 Load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wire = Request(MSG_REQUEST_LOAD_SESSION, 288)
                                     .Long(16, c.folder)
                                     .Long(20, c.item)
                                     .Long(24, c.rate)
                                     .Long(28, c.depth)
                                     .Text(32, "Load")
                                     .Wire();
        EXPECT_EQ(Deliver(wire), 0);
        EXPECT_EQ(m_timeline.Take(), Lines{c.event});
        EXPECT_TRUE(m_stub->IsHostRequestRunning());
        m_stub->OnLoadSessionFailed(kUserCancelled, "", -1);
        Clear();
    }
}

TEST_F(ServicesEventsStubTest, ACreateRequestHandsItsCustomInformationToTheFacadeAndCancels) {
    // Offset 16 counts 2 bytes; the facade gets the 6 transported.
    const std::string withCustom = Request(MSG_REQUEST_CREATE_SESSION, 544, true)
                                       .Long(16, 2)
                                       .Text(24, "New")
                                       .Text(280, "Jam")
                                       .Long(536, 48000)
                                       .Long(540, 24)
                                       .Payload("abcdef")
                                       .Wire();
    EXPECT_EQ(Deliver(withCustom), 0);
    EXPECT_EQ(m_timeline.Take(), Lines{"RequestCreateSession Jam 48000 24 0 New"});
    EXPECT_EQ(m_facade.customInfo, "abcdef");
    EXPECT_TRUE(m_stub->IsHostRequestRunning());

    // The user closes the dialog: the library hears of a cancelled load.
    m_stub->OnCancelRequest();
    EXPECT_EQ(m_facade.resets, 1);
    EXPECT_EQ(m_timeline.Take(),
              (Lines{"OnLoadSessionFailed 262403 User Cancelled -1", "cmd 416"}));
    EXPECT_EQ(
        vsm::test::Hex(Sent().at(0)),
        vsm::test::Hex(
            GoldenBlock(416, 1044).Long(16, kUserCancelled).Text(20, "User Cancelled").Wire()));
    EXPECT_FALSE(m_stub->IsHostRequestRunning());

    // With no request running, a cancel only drops the facade's pending creation.
    Clear();
    m_stub->OnCancelRequest();
    EXPECT_EQ(m_facade.resets, 2);
    EXPECT_TRUE(m_timeline.Take().empty());

    // A request without custom information leaves none of the earlier one.
    const std::string plain =
        Request(MSG_REQUEST_CREATE_SESSION, 544, true).Text(24, "New").Text(280, "Solo").Wire();
    EXPECT_EQ(Deliver(plain), 0);
    EXPECT_EQ(m_facade.customInfo, "");
    EXPECT_EQ(m_timeline.Take(), Lines{"RequestCreateSession Solo 0 0 0 New"});
}

TEST_F(ServicesEventsStubTest, TheOtherRequestsReachTheirEvents) {
    const struct {
        const char* what;
        std::string wire;
        std::string event;
    } cases[] = {
        {"edit permissions dialog",
         Request(MSG_REQUEST_EDIT_PERMISSIONS, 272).Text(16, "Perms").Wire(),
         "RequestEditPermissions Perms"},
        {"a session's permissions",
         Request(MSG_EDIT_PERMISSIONS, 24).Long(16, 9).Long(20, 2).Wire(), "EditPermissions 9 2"},
        {"preferences", Request(MSG_REQUEST_VESMAR_PREFS, 16).Wire(), "RequestVesmarPrefs"},
        {"session requests", Request(MSG_USE_SESSION_REQUESTS, 16).Wire(), "UseSessionRequests"},
        {"critical", Request(MSG_SERVICES_QUERY, 20).Long(16, 1).Wire(), "SetCriticalOperation 1"},
        {"only the flag's low byte counts", Request(MSG_SERVICES_QUERY, 20).Long(16, 0x100).Wire(),
         "SetCriticalOperation 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Deliver(c.wire), 0);
        EXPECT_EQ(m_timeline.Take(), Lines{c.event});
    }
    EXPECT_FALSE(m_stub->IsHostRequestRunning());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ServicesEventsStubTest, MalformedRequestsAreRefused) {
    const std::string unterminated(256, 'x');
    const struct {
        const char* what;
        std::string wire;
    } cases[] = {
        {"load request 4 bytes short", Request(MSG_REQUEST_LOAD_SESSION, 284).Wire()},
        {"load request caption without its end",
         Request(MSG_REQUEST_LOAD_SESSION, 288).Wire().substr(0, 32) + unterminated},
        {"create request without payload words", Request(MSG_REQUEST_CREATE_SESSION, 544).Wire()},
        {"create request name without its end",
         Request(MSG_REQUEST_CREATE_SESSION, 544, true).Wire().substr(0, 280) + unterminated +
             std::string(8, '\0')},
        {"edit permissions caption without its end",
         Request(MSG_REQUEST_EDIT_PERMISSIONS, 272).Wire().substr(0, 16) + unterminated},
        {"permissions target too long", Request(MSG_EDIT_PERMISSIONS, 28).Wire()},
        {"preferences with payload words", Request(MSG_REQUEST_VESMAR_PREFS, 24, true).Wire()},
        {"session requests a word too long", Request(MSG_USE_SESSION_REQUESTS, 20).Wire()},
        {"critical flag missing", Request(MSG_SERVICES_QUERY, 16).Wire()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Deliver(c.wire), kRefused);
        EXPECT_TRUE(m_timeline.Take().empty());
        EXPECT_FALSE(m_stub->IsHostRequestRunning());
    }
    EXPECT_EQ(m_facade.customInfoCalls, 0);
}

// Runs the key question on a thread of its own, as joining a session does.
std::future<bool> AskKey(CVsmServicesEventsStub& stub) {
    return std::async(std::launch::async, [&stub] { return stub.OnSessionKeyNeeded("check"); });
}

bool Finishes(std::future<bool>& answer) {
    return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Waits until the question was put to the user.
void UntilAsked(vsm::test::Timeline& timeline) {
    Lines lines;
    vsm::test::Eventually([&] { return !(lines = timeline.Take()).empty(); });
    ASSERT_EQ(lines, Lines{"OnSessionKeyNeeded check"});
}

TEST_F(ServicesEventsStubTest, TheKeyQuestionWaitsOnlyWhenPut) {
    // Not put: no wait.
    EXPECT_FALSE(m_stub->OnSessionKeyNeeded("check"));
    m_timeline.Take();

    // Put: the answer ends the wait.
    m_events.keyAnswer = true;
    std::future<bool> answer = AskKey(*m_stub);
    UntilAsked(m_timeline);
    m_stub->ReleaseWait();
    ASSERT_TRUE(Finishes(answer));
    EXPECT_TRUE(answer.get());

    // An answer that comes before the wait begins ends it at once.
    m_events.whileAskingKey = [&] { m_stub->ReleaseWait(); };
    EXPECT_TRUE(m_stub->OnSessionKeyNeeded("check"));
    m_events.whileAskingKey = nullptr;
    m_timeline.Take();

    // A log-off ends an open question...
    answer = AskKey(*m_stub);
    UntilAsked(m_timeline);
    m_stub->BeginClosing();
    ASSERT_TRUE(Finishes(answer));
    EXPECT_TRUE(answer.get());
    // ...and answers a later one at once as cancelled, asking nobody...
    EXPECT_TRUE(m_stub->OnSessionKeyNeeded("check"));
    EXPECT_TRUE(m_timeline.Take().empty());
    // ...until the next logon. Neither the closing nor a stray release before
    // the question is put answers it: the question waits for its own answer.
    m_stub->BeginClosing();
    m_stub->EndClosing();
    m_stub->ReleaseWait();
    answer = AskKey(*m_stub);
    UntilAsked(m_timeline);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    m_stub->ReleaseWait();
    ASSERT_TRUE(Finishes(answer));
    EXPECT_TRUE(Sent().empty());
}

} // namespace
