// Every command block, byte for byte against the layout tables, and read back
// into a block that holds what was sent.
#include "channel/DataNotificationBlock.h"
#include "channel/LoadSessionBlock.h"
#include "channel/LoggedOffBlock.h"
#include "channel/MediaCompressedBlock.h"
#include "channel/PostCompleteBlock.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/VsmException.h"
#include "platform/UserFolders.h"
#include "tests/support/BlockCases.h"
#include "tests/support/BlockRecorder.h"
#include "tests/support/GoldenBlock.h"
#include "tests/support/TempFolder.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Reads the block as the block class of its code.
template <typename Block> Block Read(const std::string& wire) {
    Block block;
    block.Initialize(ReadWire(wire));
    return block;
}

// The refusal code of a block its code's Initialize does not take, or 0.
int32_t RefusalOf(const std::string& wire) {
    try {
        EXPECT_TRUE(ReadAsItsBlock(ReadWire(wire)));
    } catch (const CVsmException& error) {
        return error.GetVsmErrorType();
    }
    return 0;
}

} // namespace

TEST(CommandBlocks, EveryCodeGoesOutAsItsLayoutAndComesBackWhole) {
    const std::string spool = MakePrivateSpool();
    BlockRecorder recorder;
    for (const BlockCase& c : AllBlockCases(spool)) {
        SCOPED_TRACE(c.code);
        recorder.Blocks().clear();
        c.send();
        ASSERT_EQ(recorder.Blocks().size(), 1u);
        const std::string& wire = recorder.Blocks().front();
        EXPECT_EQ(vsm::tools::HexEncode(wire), vsm::tools::HexEncode(c.golden));
        if (c.code == MSG_LOGGED_ON)
            CId::SetSeed(1, 1);
        CVsmMsg* received = ReadWire(wire);
        if (!c.check) {
            CVsmMsg::Free(received);
            continue;
        }
        c.check(received);
        if (c.code == MSG_LOGGED_ON) {
            uint32_t first = 0;
            uint32_t second = 0;
            CId::GetSeed(first, second);
            EXPECT_EQ(first, kSentFirstSeed);
            EXPECT_EQ(second, kSentSecondSeed);
        }
    }
    std::remove(spool.c_str());
}

TEST(CommandBlocks, LongTextsAreCutToTheirFieldsAtACharacterBoundary) {
    BlockRecorder recorder;
    const std::string longPath(1500, 'p');
    {
        CPostSpool snapshot(longPath, "/m");
        snapshot.Keep();
        CPostCompleteBlock(0, std::string(2000, 't'), &snapshot).Send();
    }
    // 254 ASCII bytes and a two-byte character: the character does not fit
    // beside the NUL in 256 bytes and is left out whole.
    CLoggedOffBlock(std::string(254, 'a') + "\xc3\xa9").Send();
    ASSERT_EQ(recorder.Blocks().size(), 2u);

    const auto post = Read<CPostCompleteBlock>(recorder.Blocks()[0]);
    EXPECT_EQ(post.GetChangeSpoolPath(), longPath.substr(0, 1023));
    EXPECT_EQ(post.GetText(), std::string(1023, 't'));
    EXPECT_EQ(recorder.Blocks()[0][20 + 1023], '\0');
    EXPECT_EQ(Read<CLoggedOffBlock>(recorder.Blocks()[1]).GetReason(), std::string(254, 'a'));
}

// A downloaded spool whose path does not fit the block is never announced
// under a cut path, which would name another file the library reads and
// deletes; a block whose path fills its field without a NUL is refused.
TEST(CommandBlocks, ASpoolPathThatDoesNotFitIsNeverCut) {
    BlockRecorder recorder;
    const std::string spool = MakePrivateSpool();
    CDataNotificationBlock(spool + "/" + std::string(1100, 'p'), false).Send();
    EXPECT_TRUE(recorder.Blocks().empty());
    std::string wire = GoldenBlock(400, 1044).Text(16, spool).Wire();
    for (size_t at = 16 + spool.size(); at < 16 + 1024; ++at)
        wire[at] = 'x';
    EXPECT_EQ(RefusalOf(wire), VSM_E_BAD_QUEUE_COMMAND);
    std::remove(spool.c_str());
}

TEST(CommandBlocks, AFieldWithoutTerminatorIsReadToItsWidthLessOne) {
    const std::string wire = GoldenBlock(402, 272).Text(16, std::string(255, 'r')).Wire();
    std::string full = wire;
    full[16 + 255] = 'x'; // the last byte of the field, where the NUL belongs
    EXPECT_EQ(Read<CLoggedOffBlock>(full).GetReason(), std::string(255, 'r'));
}

TEST(CommandBlocks, MalformedBlocksAreRefused) {
    vsm::test::TempFolder outside;
    const std::string foreign = outside.file("foreign.vsm");
    vsm::test::writeFile(foreign, "spool");
    const std::string spool = MakePrivateSpool();
    const std::string link = vsm::platform::privateTempFolder() + "/link.vsm";
    ASSERT_EQ(::symlink(spool.c_str(), link.c_str()), 0);
    const std::string viaDots =
        vsm::platform::privateTempFolder() + "/../tmp/../" + spool.substr(spool.rfind('/') + 1);

    GoldenBlock claimsPayload(401, 96);
    claimsPayload.Long(12, 1);
    struct Case {
        const char* what;
        std::string wire;
    };
    const Case cases[] = {
        {"401 of 92 bytes", GoldenBlock(401, 92).Wire()},
        {"401 of 100 bytes", GoldenBlock(401, 100).Wire()},
        {"401 claiming a payload", claimsPayload.Wire()},
        {"415 with custom size 10 and 4 payload bytes",
         GoldenBlock(415, 864, true).Long(828, 10).Payload("abcd").Wire()},
        {"415 with custom size 4 and no payload", GoldenBlock(415, 864).Long(828, 4).Wire()},
        {"400 outside the private folder", GoldenBlock(400, 1044).Text(16, foreign).Wire()},
        {"400 naming a link into the folder", GoldenBlock(400, 1044).Text(16, link).Wire()},
        {"400 naming the folder itself",
         GoldenBlock(400, 1044).Text(16, vsm::platform::privateTempFolder()).Wire()},
        {"400 naming nothing", GoldenBlock(400, 1044).Wire()},
        {"400 leaving the folder by dots", GoldenBlock(400, 1044).Text(16, viaDots).Wire()},
        {"411 of 20 bytes", GoldenBlock(411, 20).Wire()},
        {"406 without payload words", GoldenBlock(406, 16).Wire()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusalOf(c.wire), VSM_E_BAD_QUEUE_COMMAND) << c.what;

    // What the refusals leave alone.
    EXPECT_EQ(vsm::test::readFile(foreign), "spool");
    EXPECT_EQ(::access(spool.c_str(), F_OK), 0);
    EXPECT_EQ(RefusalOf(GoldenBlock(400, 1044).Text(16, spool).Wire()), 0);
    ::unlink(link.c_str());
    std::remove(spool.c_str());
}

TEST(CommandBlocks, PayloadBlocksWithoutPayloadBytes) {
    // A session with custom size 0 and the payload flag set has no custom
    // information; a stream block without payload makes an empty store.
    const auto session = Read<CLoadSessionBlock>(GoldenBlock(415, 864, true).Wire());
    EXPECT_EQ(session.GetSessionInfo()->GetCustomSessionInfoSize(), 0);
    const auto stream = Read<CMediaCompressedBlock>(GoldenBlock(406, 24).Wire());
    ASSERT_NE(stream.GetStream(), nullptr);
    EXPECT_EQ(stream.GetStream()->GetSize(), 0);
}

TEST(CommandBlocks, ASessionDescriptionIsTheBlocksUntilHandedOver) {
    CLoadSessionBlock made;
    CVsmSessionInfo* own = made.GetSessionInfo();
    ASSERT_NE(own, nullptr);
    auto taken = made.TakeSessionInfo();
    EXPECT_EQ(taken.get(), own);
    EXPECT_EQ(made.GetSessionInfo(), nullptr);

    CVsmSessionInfo lent;
    CLoadSessionBlock sender(&lent, CId::NoId(), false);
    EXPECT_EQ(sender.TakeSessionInfo(), nullptr);
    EXPECT_EQ(sender.GetSessionInfo(), &lent);
}

// Every command block without a payload, one byte short or one byte long (its
// size word saying so), is refused by its code's reader: no layout is taken at
// any size but its own.
TEST(CommandBlocks, EveryBareBlockOneByteShortOrLongIsRefused) {
    const std::string spool = MakePrivateSpool();
    int checked = 0;
    for (const BlockCase& c : AllBlockCases(spool)) {
        if (!c.check || c.golden.size() < 16 || c.golden[12] != 0)
            continue;
        const auto sized = [&](size_t size) {
            std::string wire = c.golden;
            wire.resize(size, '\0');
            const auto word = static_cast<uint32_t>(size);
            for (int at = 0; at < 4; ++at)
                wire[4 + at] = static_cast<char>(word >> (8 * at));
            return wire;
        };
        for (const size_t size : {c.golden.size() - 1, c.golden.size() + 1}) {
            SCOPED_TRACE(testing::Message() << c.code << " of " << size << " bytes");
            CVsmMsg* block = nullptr;
            try {
                block = ReadWire(sized(size));
            } catch (const std::runtime_error&) {
                continue; // not even a block: refused on the way in
            }
            int32_t refusal = 0;
            try {
                ReadAsItsBlock(block);
            } catch (const CVsmException& error) {
                refusal = error.GetVsmErrorType();
            }
            EXPECT_NE(refusal, 0);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    std::remove(spool.c_str());
}
