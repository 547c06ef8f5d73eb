// The host's session requests as the control application receives them, byte
// for byte, and the requests the facade refuses before anything is sent.
#include "cache/CacheServices.h"
#include "foundation/Memory.h"
#include "foundation/VsmSessionInfo.h"
#include "tests/services/FacadeFixture.h"
#include "tests/support/GoldenBlock.h"
#include "tests/support/RecordingPeerWindow.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Wires = std::vector<std::string>;

// The control application's handlers.
constexpr int32_t kServer = 1;
// In this file only block 203, the second half of a cancel, is addressed to this handler.
constexpr int32_t kRendering = 2;
// The blocks with codes 300 to 306 go here: the dialogs, the preferences, the switch to session
// requests and the critical-operation flag.
constexpr int32_t kEvents = 3;
// The same 32 bits as -1. A block carries it where the caller named no folder or item, and where
// -1 was passed to the create request.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Expected blocks start here because they share the handler number at offset 8; callers add only
// their own fields. Those begin at offset 16, or at offset 24 when payloadWords is set, as in
// block 301.
GoldenBlock Block(int32_t code, int32_t size, int32_t handler, bool payloadWords = false) {
    GoldenBlock block(code, size, payloadWords);
    block.Long(8, static_cast<uint32_t>(handler));
    return block;
}

// Sixteen bytes end just where the fields of other blocks would begin, so this is a request that
// carries nothing but its code and handler.
std::string Bare(int32_t code, int32_t handler) {
    return Block(code, 16, handler).Wire();
}

// The four load calls fill one layout and differ only in what they leave at its default: kNone for
// folder and item, 0 for rate and depth. The caption starts at 32 in a block of 288, which leaves
// it 256 bytes, the last of them for the terminator.
GoldenBlock LoadRequest(uint32_t folder, uint32_t item, uint32_t rate, uint32_t depth,
                        const std::string& caption) {
    return Block(300, 288, kEvents)
        .Long(16, folder)
        .Long(20, item)
        .Long(24, rate)
        .Long(28, depth)
        .Text(32, caption);
}

// Puts a recording window in the control application's place, so a test can compare what the
// facade sent and choose what it gets back.
class SessionRequestsTest : public vsm::test::FacadeTest {
protected:
    // The messenger is not handed to m_services. The tests depend on the facade sending through
    // this same messenger, which is why setting its remote window is enough to route the blocks to
    // m_peer.
    void SetUp() override {
        FacadeTest::SetUp();
        IMessenger* messenger = IMessenger::CreateMessenger();
        messenger->SetRemoteWnd(m_peer.handle());
    }
    // The cache root is static and outlives the fixture. Without this reset, the folder set by one
    // test would still be there for the next, and CacheFolderNeedsASession expects an empty root
    // at its start.
    void TearDown() override {
        FacadeTest::TearDown();
        CCacheServices::SetCacheRoot(CVsmFileLocator());
    }

    // Builds each string from a byte range, so zero bytes inside a block are kept and comparing
    // strings compares whole blocks. The order of sending is kept too.
    Wires Sent() {
        Wires wires;
        for (const auto& block : m_peer.blocks())
            wires.emplace_back(block.begin(), block.end());
        return wires;
    }

    // Blocks pile up here until clear() is called, so a test clears it before the call it wants to
    // look at.
    vsm::test::RecordingPeerWindow m_peer;
};

TEST_F(SessionRequestsTest, RequestBlocksByteForByte) {
    // The three bytes of custom information come back as the payload of block 301, while the name,
    // rate and depth go into its fixed fields.
    CVsmSessionInfo withCustom("Jam", 48000, 24);
    withCustom.SetCustomSessionInfo(3, "abc");
    CVsmSessionInfo plain("Solo", 44100, 16);
    // 254 bytes, then a three-byte character that would end past the field's
    // last text byte: the cut falls before it.
    const std::string longCaption = std::string(254, 'a') + "\xE2\x82\xAC" + std::string(43, 'b');

    // Each row gives the state to set up, the call, and the full list of blocks expected from that
    // call alone.
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> call;
        Wires wires;
    } cases[] = {
        {"custom data type",
         [] {},
         [&] { m_services->RegisterCustomDataType(CVesmarId(1, 2, 3, 0xA0B0C0D0)); },
         {Block(103, 32, kServer).Long(16, 1).Long(20, 2).Long(24, 3).Long(28, 0xA0B0C0D0).Wire()}},
        {"join a session",
         [] {},
         [&] { m_services->LoadSession(5); },
         {Block(108, 20, kServer).Long(16, 5).Wire()}},
        {"join while receiving posts cancels the old session's work first",
         [&] { EnterStudio(); },
         [&] { m_services->LoadSession(5); },
         {Bare(102, kServer), Bare(203, kRendering), Block(108, 20, kServer).Long(16, 5).Wire()}},
        {"create a session on the server",
         [] {},
         [&] { m_services->SendYoMamasRequest("Jam", 3, 44100, 16); },
         {Block(109, 92, kServer).Text(16, "Jam").Long(80, 3).Long(84, 44100).Long(88, 16).Wire()}},
        {"create on the server while receiving posts",
         [&] { EnterStudio(); },
         [&] { m_services->SendYoMamasRequest(nullptr, -1, 0, 0); },
         {Bare(102, kServer), Bare(203, kRendering),
          Block(109, 92, kServer).Long(80, kNone).Wire()}},
        {"load dialog with the default caption",
         [] {},
         [&] { m_services->RequestLoadSession(nullptr); },
         {LoadRequest(kNone, kNone, 0, 0, "Load Online Session").Wire()}},
        {"load dialog at a folder and item",
         [] {},
         [&] { m_services->RequestLoadSession2(5, 7, "Pick"); },
         {LoadRequest(5, 7, 0, 0, "Pick").Wire()}},
        {"load dialog for a format",
         [] {},
         [&] { m_services->RequestLoadSession3(44100, 16, "Pick"); },
         {LoadRequest(kNone, kNone, 44100, 16, "Pick").Wire()}},
        {"load dialog with everything",
         [] {},
         [&] { m_services->RequestLoadSession4(1, 2, 48000, 24, "Pick"); },
         {LoadRequest(1, 2, 48000, 24, "Pick").Wire()}},
        {"a caption longer than its field",
         [] {},
         [&] { m_services->RequestLoadSession(longCaption.c_str()); },
         {LoadRequest(kNone, kNone, 0, 0, std::string(254, 'a')).Wire()}},
        {"create dialog with custom information",
         [] {},
         [&] { m_services->RequestCreateSession(&withCustom, "New"); },
         {Block(301, 544, kEvents, true)
              .Text(24, "New")
              .Text(280, "Jam")
              .Long(536, 48000)
              .Long(540, 24)
              .Payload("abc")
              .Wire()}},
        {"create dialog without custom information",
         [] {},
         [&] { m_services->RequestCreateSession(&plain, nullptr); },
         {Block(301, 544, kEvents, true)
              .Text(24, "Create Online Session")
              .Text(280, "Solo")
              .Long(536, 44100)
              .Long(540, 16)
              .Wire()}},
        {"permissions dialog",
         [] {},
         [&] { m_services->RequestEditPermissions(nullptr); },
         {Block(302, 272, kEvents).Text(16, "Edit Permissions").Wire()}},
        {"a session's permissions",
         [] {},
         [&] { m_services->EditSessionPermissions(9); },
         {Block(303, 24, kEvents).Long(16, 9).Long(20, 2).Wire()}},
        {"a project's permissions",
         [] {},
         [&] { m_services->EditProjectPermissions(8); },
         {Block(303, 24, kEvents).Long(16, 8).Long(20, 1).Wire()}},
        {"preferences", [] {}, [&] { m_services->RequestVesmarPrefs(); }, {Bare(304, kEvents)}},
        {"session requests through the host",
         [] {},
         [&] { m_services->UseSessionRequests(); },
         {Bare(305, kEvents)}},
        {"standard objects send nothing", [] {}, [&] { m_services->UseStandardObjects(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one facade, and those that call EnterStudio leave it receiving posts.
        // Without this reset, a later join or create would send 102 and 203 first and fail its
        // row.
        m_services->SetInStudio(false);
        m_services->SetPostReceiveEnabled(false);
        c.arrange();
        // Cleared after the arranging step, so that blocks sent while entering the studio are not
        // counted as the call's own.
        m_peer.clear();
        c.call();
        // Comparing whole lists also catches an extra block or a wrong order: the cancels must
        // stand before 108 or 109, and the last row passes only if nothing was sent.
        EXPECT_EQ(Sent(), c.wires);
    }
}

TEST_F(SessionRequestsTest, WaitedRequestsReturnThePeersAnswer) {
    // The peer will return 5 for code 306. The facade must hand that value back unchanged, and
    // true must travel as 1 at offset 16.
    m_peer.answer(306, 5);
    EXPECT_EQ(m_services->SetCriticalOperation(true), 5);
    EXPECT_EQ(Sent(), Wires{Block(306, 20, kEvents).Long(16, 1).Wire()});

    m_peer.clear();
    // Different answers show which one is returned. The result must be 7, from the second request,
    // so the 9 is dropped and the two are not added up.
    m_peer.answer(102, 9);
    m_peer.answer(203, 7);
    EXPECT_EQ(m_services->CancelAllRequests(), 7);
    EXPECT_EQ(Sent(), (Wires{Bare(102, kServer), Bare(203, kRendering)}));
}

TEST_F(SessionRequestsTest, RefusalsComeBeforeAnythingIsSent) {
    CVsmSessionInfo info("Jam", 44100, 16);
    // These calls need a user logged on but may run during a post.
    const std::function<void()> loggedOnOnly[] = {
        [&] { m_services->LoadSession(5); },
        [&] { m_services->EditSessionPermissions(1); },
        [&] { m_services->EditProjectPermissions(1); },
        [&] { m_services->RegisterCustomDataType(CVesmarId(1, 2, 3, 4)); },
    };
    // These open a dialog and need both a logged-on user and no post in progress.
    const std::function<void()> noPost[] = {
        [&] { m_services->RequestLoadSession(nullptr); },
        [&] { m_services->RequestLoadSession2(1, 2, nullptr); },
        [&] { m_services->RequestLoadSession3(44100, 16, nullptr); },
        [&] { m_services->RequestLoadSession4(1, 2, 44100, 16, nullptr); },
        [&] { m_services->RequestCreateSession(&info, nullptr); },
        [&] { m_services->RequestEditPermissions(nullptr); },
    };
    // The catch accepts the base class, but typeid on the caught reference gives the class
    // actually thrown, so a sibling with the right code still fails. ADD_FAILURE does not leave
    // the function, so the check that nothing was sent runs in either case.
    const auto expectRefusal = [&](const std::function<void()>& call, int32_t code,
                                   const std::type_info& kind) {
        m_peer.clear();
        try {
            call();
            ADD_FAILURE() << "no refusal";
        } catch (const CVsmException& failure) {
            EXPECT_EQ(failure.GetVsmErrorType(), code);
            EXPECT_EQ(typeid(failure), kind);
        }
        EXPECT_EQ(Sent(), Wires{});
    };

    // The fixture's user is still logged on here, so the post alone causes these refusals.
    m_services->SetPosting(true);
    for (const auto& call : noPost)
        expectRefusal(call, 0x88040102, typeid(CVsmNonFatalException));
    for (const auto& call : loggedOnOnly) {
        m_peer.clear();
        call();
        // One block is enough here, since the byte-for-byte test already checks the contents.
        EXPECT_EQ(Sent().size(), 1u) << "a post does not hold these back";
    }

    // Nobody logged on outweighs a post in progress.
    m_services->SetLoggedOn(false);
    // Posting is still on, so getting 0x88140103 instead of 0x88040102 shows that the login is
    // checked before the post.
    for (const auto& call : noPost)
        expectRefusal(call, 0x88140103, typeid(CVsmLogicException));
    for (const auto& call : loggedOnOnly)
        expectRefusal(call, 0x88140103, typeid(CVsmLogicException));
    // With nobody logged on and a post running, a null session info still gives its own fatal
    // error, so that check comes ahead of both others.
    expectRefusal([&] { m_services->RequestCreateSession(nullptr, "x"); }, 0x8414010D,
                  typeid(CVsmFatalException));
}

TEST_F(SessionRequestsTest, CacheFolderNeedsASession) {
    vsm::test::TempFolder folder;
    const CVsmFileLocator cache(folder.path().c_str());
    // Without session information the call must fail and leave the root as it was, which the next
    // line confirms.
    EXPECT_EQ(vsm::test::ThrownCode([&] { m_services->SetCacheFolder(cache); }), 0x8814011E);
    EXPECT_EQ(std::string(CCacheServices::GetCacheRoot().GetPath()), "");

    auto* info = new CVsmSessionInfo("Jam", 44100, 16);
    info->Data().sessionId = 42;
    m_services->SetSessionInfo(info);
    m_services->SetCacheFolder(cache);
    // This is the call that was refused above, now accepted. The root reads back with a slash
    // after the folder's path.
    EXPECT_EQ(std::string(CCacheServices::GetCacheRoot().GetPath()), folder.path() + "/");
}

TEST_F(SessionRequestsTest, SmallSessionQueries) {
    char* text = m_services->GetLastErrorTextCopy();
    // Before any failure the copy is an empty string, not null. ASSERT stops the test here if it
    // is null, before the text is compared.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "") << "before any failure";
    // The caller owns each copy and frees it with VsmDeallocate, so this one goes before the
    // pointer is used for the next.
    VsmDeallocate(text);
    m_services->SetLastErrorText("No room");
    text = m_services->GetLastErrorTextCopy();
    EXPECT_STREQ(text, "No room");
    VsmDeallocate(text);

    EXPECT_FALSE(m_services->IsKovaStudioCenter());
    m_services->SetKovaStudioCenter(true);
    EXPECT_TRUE(m_services->IsKovaStudioCenter());
}

} // namespace
