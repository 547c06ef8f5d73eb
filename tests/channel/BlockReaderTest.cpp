// The one block reader: a received block held to its code's layout, each
// field read in little-endian order within the block, and the two ways a
// block that does not hold is refused.
#include "channel/CmdBlockReader.h"
#include "channel/MsgBlockReader.h"
#include "channel/PostMsg.h"
#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/VsmException.h"
#include "tests/support/GoldenBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace {

using Words = CCmdBlockReader::PayloadWords;
using Refusal = CCmdBlockReader::Refusal;

// These codes have the top bit set and are negative as int32_t, so results are cast to uint32_t
// before they are compared.
constexpr uint32_t kFatalCommand = 0x8414010C;
constexpr uint32_t kRequestRefused = 0x88140102;

// A heap block of the golden bytes, as the messenger hands it to a receiver.
CVsmMsg* Received(const GoldenBlock& golden) {
    // Each call builds a new block, so one golden block can feed several readers. The pointer goes
    // straight to a reader and the tests do not touch it again.
    const std::string wire = golden.Wire();
    std::string reason;
    CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(wire.data(), wire.size(), reason);
    EXPECT_NE(block, nullptr) << reason;
    return block;
}

// The fatal exception's code a call refused its block with; 0 when it threw none.
uint32_t RefusalOf(const std::function<void()>& call) {
    // Only CVsmException is caught; an exception of another type passes through and fails the
    // test.
    try {
        call();
    } catch (const CVsmException& error) {
        return static_cast<uint32_t>(error.GetVsmErrorType());
    }
    return 0;
}

TEST(BlockReader, RefusesABlockThatIsNotItsCodesLayoutEitherWay) {
    struct Case {
        const char* name;
        // This is a function and not a pointer because each case builds two readers, and each of
        // them needs a block of its own.
        std::function<CVsmMsg*()> block;
        int32_t size;
        Words words;
    };
    const Case cases[] = {
        {"no block", [] { return nullptr; }, 20, Words::None},
        {"another code", [] { return Received(GoldenBlock(MSG_LOAD_SESSION + 1, 20)); }, 20,
         Words::None},
        {"shorter", [] { return Received(GoldenBlock(MSG_LOAD_SESSION, 16)); }, 20, Words::None},
        {"longer", [] { return Received(GoldenBlock(MSG_LOAD_SESSION, 24)); }, 20, Words::None},
        {"a payload where the layout has none",
         [] { return Received(GoldenBlock(MSG_LOAD_SESSION, 24, true)); }, 24, Words::None},
        {"no payload where the layout wants one",
         [] { return Received(GoldenBlock(MSG_LOAD_SESSION, 24)); }, 24, Words::Flagged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a Refusal argument the constructor itself throws, so there is no reader left to
        // ask for a result.
        EXPECT_EQ(RefusalOf([&] {
                      CCmdBlockReader(c.block(), MSG_LOAD_SESSION, c.size, c.words, "test");
                  }),
                  kFatalCommand);
        // Kept: nothing is thrown, the reader holds the code for its receiver.
        std::optional<CCmdBlockReader> kept;
        EXPECT_EQ(RefusalOf([&] {
                      // The optional lives outside the lambda, so the reader built in here can
                      // still be questioned after the call.
                      kept.emplace(c.block(), MSG_LOAD_SESSION, c.size, c.words, "test",
                                   Refusal::ResultKept);
                  }),
                  0u);
        ASSERT_TRUE(kept);
        EXPECT_EQ(static_cast<uint32_t>(kept->Result()), kRequestRefused);
        // Offset 16 lies inside some of these blocks, such as the 24-byte ones, yet a refused
        // reader gives zero and not their content.
        EXPECT_EQ(kept->GetLong(16), 0);
        EXPECT_EQ(kept->Payload(), nullptr);
        EXPECT_EQ(kept->PayloadSize(), 0);
    }
    // Payload words the sender left unflagged are taken where the layout allows it.
    EXPECT_EQ(RefusalOf([] {
                  // The table above refused this same block under Words::Flagged; Words::Present
                  // does not insist on the flag.
                  CCmdBlockReader(Received(GoldenBlock(MSG_LOAD_SESSION, 24)), MSG_LOAD_SESSION, 24,
                                  Words::Present, "test");
              }),
              0u);
}

TEST(BlockReader, ReadsLittleEndianFieldsWithinTheBlockOnly) {
    const CId id(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    // The values are chosen to show the conversions: 0xFFFFFFFE must come back as the signed -2, a
    // byte of 2 must count as true, and the eight x leave no room for a NUL in their field.
    const GoldenBlock golden = GoldenBlock(MSG_PRODUCT_INFO, 96)
                                   .Id(16, id)
                                   .Long(32, 0xFFFFFFFE)
                                   .Byte(36, 2)
                                   .Text(40, "take")
                                   .Text(48, std::string(8, 'x'));
    // The words' bytes as they lie, so that a host-order read shows.
    const std::string wire = golden.Wire();
    ASSERT_EQ(wire.substr(16, 4), std::string("\x04\x03\x02\x01", 4));

    // A refusal sticks to its reader, so each case below takes a new reader over a new block.
    auto read = [&] {
        return CCmdBlockReader(Received(golden), MSG_PRODUCT_INFO, 96, Words::None, "test",
                               Refusal::ResultKept);
    };
    const CCmdBlockReader block = read();
    EXPECT_EQ(block.GetId(16), id);
    EXPECT_EQ(block.GetLong(32), -2);
    EXPECT_TRUE(block.GetBool(36));
    EXPECT_EQ(block.GetText(40, 8), "take");
    EXPECT_EQ(block.GetWholeText(40, 8), "take");
    // A text that fills its field: cut before the last byte, or refused whole.
    EXPECT_EQ(block.GetText(48, 8), "xxxxxxx");
    // This only asks. Neither it nor the cut GetText refuses the block, as IsRefused confirms
    // below. GetWholeText on the same field does refuse it, so that call has to come after the
    // reads that should succeed.
    EXPECT_FALSE(block.IsTextWhole(48, 8));
    // The last field that fits is read.
    EXPECT_EQ(block.GetLong(92), 0);
    EXPECT_FALSE(block.IsRefused());
    EXPECT_EQ(block.GetWholeText(48, 8), "");
    EXPECT_EQ(static_cast<uint32_t>(block.Result()), kRequestRefused);

    struct Outside {
        const char* name;
        // The reader is passed as const, and a failed read still changes its Result.
        std::function<void(const CCmdBlockReader&)> read;
    };
    // Against the 96 bytes, a long at 93 would end at 97, an id at 96 starts where the block ends,
    // and 8 bytes at 90 would end at 98. The long at 92 above ends exactly at 96 and is read.
    const Outside outside[] = {
        {"a long across the end", [](const CCmdBlockReader& r) { EXPECT_EQ(r.GetLong(93), 0); }},
        {"an id past the end",
         [](const CCmdBlockReader& r) { EXPECT_EQ(r.GetId(96), CId(0, 0, 0, 0)); }},
        {"a text wider than what remains",
         [](const CCmdBlockReader& r) { EXPECT_EQ(r.GetText(90, 8), ""); }},
        {"a negative offset", [](const CCmdBlockReader& r) { EXPECT_EQ(r.GetLong(-4), 0); }},
        {"a negative count", [](const CCmdBlockReader& r) { EXPECT_EQ(r.Bytes(16, -1), nullptr); }},
    };
    for (const Outside& c : outside) {
        SCOPED_TRACE(c.name);
        const CCmdBlockReader fresh = read();
        c.read(fresh);
        EXPECT_EQ(static_cast<uint32_t>(fresh.Result()), kRequestRefused);
    }
}

TEST(BlockReader, AKeptRefusalHoldsTheFirstFailureAndLaterReadsGiveNothing) {
    const CId id(1, 2, 3, 4);
    const GoldenBlock golden = GoldenBlock(MSG_PRODUCT_INFO, 96)
                                   .Id(16, id)
                                   .Long(32, 7)
                                   .Byte(36, 1)
                                   .Text(40, "take")
                                   .Text(48, std::string(8, 'x'));
    const CCmdBlockReader block(Received(golden), MSG_PRODUCT_INFO, 96, Words::None, "test",
                                Refusal::ResultKept);
    EXPECT_EQ(block.GetLong(32), 7);
    EXPECT_FALSE(block.IsRefused());
    // A text without its NUL refuses without a throw...
    EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(block.GetWholeText(48, 8), ""); }), 0u);
    EXPECT_EQ(static_cast<uint32_t>(block.Result()), kRequestRefused);
    // ...and every field that held before now reads as nothing.
    EXPECT_EQ(block.GetLong(32), 0);
    EXPECT_FALSE(block.GetBool(36));
    EXPECT_EQ(block.GetId(16), CId(0, 0, 0, 0));
    EXPECT_EQ(block.GetText(40, 8), "");
    // The text here is whole, but after a refusal the answer is false. A false result alone
    // therefore does not prove that a text was cut; IsRefused tells the two apart.
    EXPECT_FALSE(block.IsTextWhole(40, 8));
    EXPECT_EQ(block.Bytes(16, 4), nullptr);
    // A read outside the block refuses the same way.
    const CCmdBlockReader outside(Received(golden), MSG_PRODUCT_INFO, 96, Words::None, "test",
                                  Refusal::ResultKept);
    EXPECT_EQ(outside.GetLong(93), 0);
    EXPECT_EQ(static_cast<uint32_t>(outside.Result()), kRequestRefused);
}

TEST(BlockReader, SessionRequestsAreHeldToTheirCodesLayout) {
    struct Case {
        int32_t code;
        int32_t size;
        bool payload;
        uint32_t refusal;
    };
    // The payload flag must match the layout in both directions: 288 bytes are refused with it and
    // 544 bytes without it. In the last two rows the block carries the very code that is asked for
    // and is refused all the same. A refusal of 0 means the block was accepted.
    const Case cases[] = {
        {MSG_REQUEST_LOAD_SESSION, 288, false, 0},
        {MSG_REQUEST_LOAD_SESSION, 288, true, kRequestRefused},
        {MSG_REQUEST_CREATE_SESSION, 544, true, 0},
        {MSG_REQUEST_CREATE_SESSION, 544, false, kRequestRefused},
        {MSG_EDIT_PERMISSIONS, 24, false, 0},
        {MSG_SERVICES_QUERY, 16, false, kRequestRefused},
        {MSG_LOAD_SESSION, 20, false, kRequestRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.size);
        // The result is read from the returned reader, so ReadSessionRequest has to keep a
        // refusal; a throw would end the test at the first refused row.
        EXPECT_EQ(
            static_cast<uint32_t>(
                ReadSessionRequest(Received(GoldenBlock(c.code, c.size, c.payload)), c.code, "test")
                    .Result()),
            c.refusal);
    }
}

TEST(PostBlock, OneLayoutWrittenAndReadBack) {
    const std::optional<CCmdBlockWriter> written =
        CPostMsg::Write({"/tmp/a/change.spl", "/tmp/a/media.spl", "/home/ann/cache/"});
    // Write gives an empty optional when a path does not fit, so this must hold before the block
    // is used.
    ASSERT_TRUE(written);
    // The three path fields are 1024 bytes wide and start at 16, 1040 and 2064, which ends the
    // block at 3088.
    const GoldenBlock golden = GoldenBlock(MSG_POST, 3088)
                                   .Text(16, "/tmp/a/change.spl")
                                   .Text(1040, "/tmp/a/media.spl")
                                   .Text(2064, "/home/ann/cache/");
    std::string bytes(reinterpret_cast<const char*>(written->Block()), 3088);
    // The handler id is the messenger's to fill.
    std::memcpy(bytes.data() + 8, golden.Wire().data() + 8, 4);
    // Comparing the whole block also covers its head and the bytes behind each path's NUL.
    EXPECT_EQ(bytes, golden.Wire());

    CPostPaths read;
    EXPECT_EQ(CPostMsg::Read(Received(golden), "test", read), 0);
    EXPECT_EQ(read.changeSpool, "/tmp/a/change.spl");
    EXPECT_EQ(read.mediaSpool, "/tmp/a/media.spl");
    EXPECT_EQ(read.cacheRoot, "/home/ann/cache/");
}

TEST(PostBlock, APathThatDoesNotFitIsNeitherWrittenNorRead) {
    // A path of the full width leaves no room for its NUL. Taking one character off with substr(1)
    // makes it fit.
    const std::string tooLong(CPostMsg::kPathWidth, 'p');
    EXPECT_FALSE(CPostMsg::Write({"/tmp/change.spl", "/tmp/media.spl", tooLong}));
    EXPECT_FALSE(CPostMsg::Write({tooLong, "/tmp/media.spl", ""}));
    EXPECT_TRUE(CPostMsg::Write({"/tmp/change.spl", "/tmp/media.spl", tooLong.substr(1)}));

    // The last path runs past its field: the two before it, read whole, are
    // not handed out either.
    const GoldenBlock unterminated = GoldenBlock(MSG_POST, 3088)
                                         .Text(16, "/tmp/change.spl")
                                         .Text(1040, "/tmp/media.spl")
                                         .Text(2064, tooLong.substr(1))
                                         .Byte(3087, 'p');
    // In the block above, 1023 letters from 2064 reach byte 3086, and the extra letter at 3087
    // takes the place of the NUL. This second block is refused for its size, 4 bytes short of
    // 3088.
    const GoldenBlock shorter(MSG_POST, 3084);
    for (const GoldenBlock* refused : {&unterminated, &shorter}) {
        // The fields are filled beforehand so that empty strings afterwards prove that Read
        // cleared them and did not just leave them alone.
        CPostPaths read{"stale", "stale", "stale"};
        EXPECT_EQ(static_cast<uint32_t>(CPostMsg::Read(Received(*refused), "test", read)),
                  kRequestRefused);
        EXPECT_EQ(read.changeSpool, "");
        EXPECT_EQ(read.mediaSpool, "");
        EXPECT_EQ(read.cacheRoot, "");
    }
}

} // namespace
