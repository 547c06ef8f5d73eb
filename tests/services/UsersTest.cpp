// The local user, the studio's users and the ownership of objects, with the
// ownership requests as the control application receives them.
#include "tests/services/FacadeFixture.h"

#include "channel/VsmMsgCodes.h"
#include "foundation/BigEndian.h"
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/StreamOperators.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vsm::test;
namespace wnd = vsm::platform;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the four bytes out with memcpy, so the offset need not be aligned, and reads them in host
// byte order, unlike the big-endian payload. There is no bounds check: the block must reach at
// least offset + 4.
int32_t Field(const Bytes& block, size_t offset) {
    int32_t value = 0;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

// The payload of 110 and 111 as the control application reads it.
Bytes IdPayload(const std::vector<CVesmarId>& ids) {
    // A four-byte count, then sixteen bytes for each id: two ids give 4 + 2 * 16 = 36 bytes, and
    // an empty list gives just the count.
    Bytes bytes(4 + 16 * ids.size());
    vsm::be::Put32(bytes.data(), static_cast<uint32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        uint8_t* at = bytes.data() + 4 + 16 * i;
        vsm::be::Put32(at, ids[i].GetD1());
        vsm::be::Put32(at + 4, ids[i].GetD2());
        vsm::be::Put32(at + 8, ids[i].GetD3());
        vsm::be::Put32(at + 12, ids[i].GetD4());
    }
    return bytes;
}

class UsersTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        // The control application's window: it keeps every block it is sent.
        m_peer = wnd::createWindow("",
                                   [this](wnd::WindowHandle, uint32_t message, wnd::WParam,
                                          wnd::LParam lParam) -> wnd::MessageResult {
                                       if (message == wnd::WM_COPYDATA) {
                                           // The data behind a WM_COPYDATA message is only good
                                           // while the message is being handled, so the bytes are
                                           // kept and not the pointer.
                                           m_received.push_back(wnd::copyDataBytes(
                                               *reinterpret_cast<const wnd::CopyData*>(lParam)));
                                       }
                                       return 0;
                                   });
        ASSERT_NE(m_peer, 0u);
        IMessenger::GetMessenger()->SetRemoteWnd(m_peer);
    }
    void TearDown() override {
        // The window's handler captures this and writes to m_received, so the window has to go
        // before the fixture does.
        wnd::destroyWindow(m_peer);
        FacadeTest::TearDown();
    }

    // Makes a clip and enters its holder in the ownership table. Holder 0 stands for nobody: no
    // entry is made, and GetObjectOwner then answers 0 for the clip.
    CId MakeHeld(int32_t holder) {
        const CId id = Make(INTERNAL_CLSID_VESMAR_CLIP)->GetObjectId();
        if (holder != 0)
            m_services->SetObjectOwner(holder, id);
        return id;
    }

    wnd::WindowHandle m_peer = 0;
    std::vector<Bytes> m_received;
};

} // namespace

TEST_F(UsersTest, TheLocalUserIsKnownOnlyWhileLoggedOn) {
    EXPECT_EQ(m_services->GetUserId(), CVesmarId("{00000000-0000-0000-0000-000000000007}"));
    m_services->SetLocalUser("", kLocalUser);
    // An empty name must come back as an empty string and not as null; EXPECT_STREQ tells the two
    // apart.
    CVsmAllocHolder empty(m_services->GetUserNameCopy());
    EXPECT_STREQ(static_cast<const char*>(empty.Get()), "");

    m_services->SetLoggedOn(false);
    EXPECT_FALSE(m_services->IsLoggedOn());
    EXPECT_EQ(ThrownCode([&] { m_services->GetUserId(); }), VSM_E_NOT_LOGGED_IN);
    // Caught by hand because the context text and the error id are checked here, where ThrownCode
    // gives only the code.
    try {
        m_services->GetUserNameCopy();
        ADD_FAILURE() << "no exception";
    } catch (const CVsmLogicException& failure) {
        CVsmAllocHolder context(failure.GetContextCopy());
        EXPECT_STREQ(static_cast<const char*>(context.Get()), "CVsmServices::GetUserName");
        EXPECT_EQ(failure.GetVesmarId(), SERVICES_ERROR_ID);
    }
}

TEST_F(UsersTest, HandingOverSendsTheIdsToTheControlApplication) {
    // One object nobody holds and one the local user holds: both may be handed over, even in the
    // same call.
    const CId free = MakeHeld(0), mine = MakeHeld(kLocalUser);
    const std::vector<CVesmarId> ids = {free, mine};
    m_services->SetOwnership(2, ids.data(), CVesmarId(0, 0, 0, 12));

    ASSERT_EQ(m_received.size(), 1u);
    const Bytes& block = m_received[0];
    // A 28-byte header and then the payload: for two ids 28 + 36 = 64 bytes. Offset 4 repeats the
    // header's length, offset 16 holds the payload's length, and offset 24 holds the last part of
    // the new owner's id, here 12.
    ASSERT_EQ(block.size(), 28u + 36u);
    EXPECT_EQ(Field(block, 0), MSG_SET_OWNERSHIP);
    EXPECT_EQ(Field(block, 4), 28);
    EXPECT_EQ(Field(block, 8), HANDLER_SERVER_COMMUNICATION);
    EXPECT_EQ(Field(block, 12), 1);
    EXPECT_EQ(Field(block, 16), 36);
    EXPECT_EQ(Field(block, 24), 12);
    EXPECT_EQ(Bytes(block.begin() + 28, block.end()), IdPayload(ids));
    EXPECT_EQ(m_services->GetObjectOwner(free), 0) << "the table waits for the server's word";
    EXPECT_EQ(m_services->GetObjectOwner(mine), kLocalUser);
}

TEST_F(UsersTest, RefusedOwnershipCallsSendNothing) {
    const CId free = MakeHeld(0), mine = MakeHeld(kLocalUser), theirs = MakeHeld(kOtherUser),
              others = MakeHeld(12);
    // The free object alone could be handed over; the one beside it held by another user makes the
    // whole call fail.
    const std::vector<CVesmarId> ids = {free, theirs};
    const std::vector<CVesmarId> mixed = {theirs, others};
    const std::vector<CVesmarId> unheld = {free};
    const CVesmarId owner(0, 0, 0, 12);
    struct Case {
        const char* name;
        std::function<void()> call;
        int32_t code;
    };
    const Case cases[] = {
        {"hand over another's object", [&] { m_services->SetOwnership(2, ids.data(), owner); },
         VSM_E_UNKNOWN},
        {"hand over a negative count", [&] { m_services->SetOwnership(-1, ids.data(), owner); },
         VSM_E_ARGUMENT},
        {"hand over without ids", [&] { m_services->SetOwnership(1, nullptr, owner); },
         VSM_E_NULL_POINTER},
        {"ask two holders", [&] { m_services->RequestOwnership(2, mixed.data()); }, VSM_E_UNKNOWN},
        {"ask for an object nobody holds", [&] { m_services->RequestOwnership(1, unheld.data()); },
         VSM_E_UNKNOWN},
        {"ask for nothing", [&] { m_services->RequestOwnership(0, mixed.data()); }, VSM_E_UNKNOWN},
        {"ask with a negative count", [&] { m_services->RequestOwnership(-2, mixed.data()); },
         VSM_E_ARGUMENT},
        {"ask without ids", [&] { m_services->RequestOwnership(1, nullptr); }, VSM_E_NULL_POINTER},
    };
    // The cases share one set of objects, so each refusal must leave the table as it was for the
    // cases after it.
    for (const Case& c : cases)
        EXPECT_EQ(ThrownCode(c.call), c.code) << c.name;
    EXPECT_TRUE(m_received.empty());
    EXPECT_EQ(m_services->GetObjectOwner(mine), kLocalUser);

    // The same id twice has a single holder, so the request goes out, and the duplicate is kept in
    // the payload. It also shows that the window does receive requests, which gives the empty list
    // above its meaning.
    const std::vector<CVesmarId> same = {theirs, theirs};
    m_services->RequestOwnership(2, same.data());
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(Field(m_received[0], 0), MSG_REQUEST_OWNERSHIP);
    // In a request, offset 24 names the present holder who is being asked; in a handover it names
    // the new owner.
    EXPECT_EQ(Field(m_received[0], 24), kOtherUser);
    EXPECT_EQ(Bytes(m_received[0].begin() + 28, m_received[0].end()), IdPayload(same));
}

TEST_F(UsersTest, AUsersNameComesFromTheStudioElseFromWhatTheyCreated) {
    CVqsObject* made = Make(INTERNAL_CLSID_VESMAR_CLIP);
    // The qualified calls use the base class setters, so the clip can be given another user as its
    // owner without going through the typed setters of CVqsObject.
    made->CPersistent::SetVesmarIdProperty(PROP_OWNER_ID, CId(0, 0, 0, kOtherUser));
    made->CPersistent::SetStringProperty(PROP_OWNER_NAME, "bob");
    EXPECT_EQ(m_services->FindUserName(CVesmarId(0, 0, 0, kOtherUser)), "bob");
    m_services->AddStudioUser(kOtherUser, "Bob in the studio");
    EXPECT_EQ(m_services->FindUserName(CVesmarId(0, 0, 0, kOtherUser)), "Bob in the studio");
    // User 31 has neither a studio entry nor an object, which gives no value at all, not an empty
    // name.
    EXPECT_EQ(m_services->FindUserName(CVesmarId(0, 0, 0, 31)), std::nullopt);
    EXPECT_EQ(m_services->GetStudioUserName(kLocalUser), "alice") << "not in the table";
    m_services->DropStudioUser(kOtherUser);
    // GetStudioUserName does not fall back on created objects: bob's clip still exists, yet the
    // answer is empty.
    EXPECT_EQ(m_services->GetStudioUserName(kOtherUser), "");
}

TEST_F(UsersTest, TakingAUsersObjectsEmptiesTheirEntries) {
    const CId a = MakeHeld(kOtherUser), b = MakeHeld(kOtherUser), c = MakeHeld(kLocalUser);
    int32_t count = -1;
    // The caller owns the returned buffer, hence the unique_ptr.
    std::unique_ptr<CPersistentMemoryBuffer> ids(m_services->TakeObjectsOwnedBy(kOtherUser, count));
    EXPECT_EQ(count, 2);
    std::vector<CId> taken(2, CId(0, 0, 0, 0));
    *ids >> taken[0] >> taken[1];
    // The ids are expected in ascending order, whichever clip was made first, so the expected pair
    // is built with min and max.
    EXPECT_EQ(taken, (std::vector<CId>{std::min(a, b), std::max(a, b)}));
    EXPECT_EQ(m_services->GetObjectOwner(a), 0);
    EXPECT_EQ(m_services->GetObjectOwner(c), kLocalUser);
    // The entries went with the first call, so this one finds none. It still returns a buffer, an
    // empty one, and must overwrite the 2 left in count.
    ids.reset(m_services->TakeObjectsOwnedBy(kOtherUser, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids->GetSize(), 0);
}
