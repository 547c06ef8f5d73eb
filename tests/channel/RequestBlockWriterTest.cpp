// The library's request blocks as their one writer lays them out: each block
// against its layout written independently, byte for byte, payload included.
#include "channel/CmdBlockWriter.h"
#include "channel/OwnershipMsg.h"
#include "channel/PostMsg.h"
#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "tests/support/GoldenBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Byte offsets in a written block. The handler id fills bytes 8 to 11 and the payload slot bytes
// 20 to 23, so each copy in WireOf moves exactly 4 bytes.
constexpr int32_t kHandlerAt = 8;
constexpr int32_t kPayloadSlotAt = 20;

// All sixteen bytes differ, so an id written with its parts swapped or shifted cannot match the
// golden block by chance.
const CId kDataType(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);

// The block as it would go out: the fixed bytes, then the payload. The handler
// id is the messenger's to fill and the payload slot a token of this process,
// so both are taken from the golden block.
std::string WireOf(const CCmdBlockWriter& writer, const std::string& golden) {
    // The writer still owns the block. Only its bytes are copied out here, block->size of them, so
    // a block that states the wrong size yields a string of another length and fails the
    // comparison.
    const CVsmMsg* block = writer.Block();
    std::string bytes(reinterpret_cast<const char*>(block), static_cast<size_t>(block->size));
    // A block shorter than 12 bytes has no complete handler id. It is left as it is, so the test
    // fails on the comparison rather than writing past the string.
    if (bytes.size() >= kHandlerAt + 4u)
        std::memcpy(bytes.data() + kHandlerAt, golden.data() + kHandlerAt, 4);
    // Only payload blocks have a slot at offset 20. Others keep a field of their own there, such
    // as the 5 in "load session dialog", and copying the golden bytes over it would hide a wrong
    // value.
    if (block->hasPayload == 1 && bytes.size() >= kPayloadSlotAt + 4u) {
        std::memcpy(bytes.data() + kPayloadSlotAt, golden.data() + kPayloadSlotAt, 4);
        // A payload block may carry no bytes. GetPayload is then null and nothing is appended, as
        // in the row without custom information.
        if (const auto* payload = static_cast<const char*>(block->GetPayload()))
            bytes.append(payload, static_cast<size_t>(block->GetPayloadSize()));
    }
    return bytes;
}

// The count is in pieces, not bytes: 127 copies of a 2-byte character give 254 bytes. A count of
// zero gives an empty string.
std::string Repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(RequestBlockWriter, EachRequestLandsAtItsLayoutsOffsets) {
    CPersistentMemoryBuffer ids(64);
    ids << uint32_t{1} << kDataType;
    // The expected payload is read back from the buffer itself, so the ownership rows check that
    // it is carried unchanged, not how the stream operators encode an id.
    const std::string idBytes(static_cast<const char*>(ids.GetBuffer()),
                              static_cast<size_t>(ids.GetSize()));
    // The explicit length keeps the zero in the middle. Built from a plain C string, the data
    // would end after two bytes.
    const std::string custom("\x01\x02\x00\x03", 4);
    // 2-byte characters: a cut at 255 bytes would split the 128th.
    const std::string longCaption = Repeated("\xc3\xa9", 200);

    struct Case {
        const char* name;
        // Held as a function so that the block is written inside the loop, under the trace that
        // names its row.
        std::function<CCmdBlockWriter()> write;
        GoldenBlock golden;
    };
    // Each size is the offset of the last field plus its width: 88 + 4 = 92 for the server
    // request, 24 + 256 + 256 + 4 + 4 = 544 for the create dialog. Payload bytes are not counted
    // in it.
    const Case cases[] = {
        {"register data type", [] { return WriteRegisterDataType(kDataType); },
         GoldenBlock(MSG_REGISTER_CUSTOM_DATA_TYPE, 32).Id(16, kDataType)},
        {"load session", [] { return WriteLoadSession(0x01020304); },
         GoldenBlock(MSG_LOAD_SESSION, 20).Long(16, 0x01020304)},
        {"critical operation on", [] { return WriteServicesQuery(true); },
         GoldenBlock(MSG_SERVICES_QUERY, 20).Long(16, 1)},
        {"critical operation off", [] { return WriteServicesQuery(false); },
         GoldenBlock(MSG_SERVICES_QUERY, 20)},
        {"create session on the server",
         [] { return WriteYoMamasRequest("Take 1", 12, 44100, 24); },
         GoldenBlock(MSG_YOMAMAS_REQUEST, 92)
             .Text(16, "Take 1")
             .Long(80, 12)
             .Long(84, 44100)
             .Long(88, 24)},
        {"load session dialog", [] { return WriteLoadSessionRequest(-1, 5, 48000, 16, "Load"); },
         GoldenBlock(MSG_REQUEST_LOAD_SESSION, 288)
             .Long(16, 0xFFFFFFFF)
             .Long(20, 5)
             .Long(24, 48000)
             .Long(28, 16)
             .Text(32, "Load")},
        {"a caption cut to its field at a character boundary",
         [&] { return WriteLoadSessionRequest(-1, -1, 0, 0, longCaption); },
         GoldenBlock(MSG_REQUEST_LOAD_SESSION, 288)
             .Long(16, 0xFFFFFFFF)
             .Long(20, 0xFFFFFFFF)
             .Text(32, Repeated("\xc3\xa9", 127))},
        {"create session dialog with custom information",
         [&] {
             return WriteCreateSessionRequest("Create", "Take 2", 96000, 32, custom.data(),
                                              static_cast<int32_t>(custom.size()));
         },
         GoldenBlock(MSG_REQUEST_CREATE_SESSION, 544, true)
             .Text(24, "Create")
             .Text(280, "Take 2")
             .Long(536, 96000)
             .Long(540, 32)
             .Payload(custom)},
        {"create session dialog without custom information",
         [] { return WriteCreateSessionRequest("", "", 0, 0, nullptr, 0); },
         GoldenBlock(MSG_REQUEST_CREATE_SESSION, 544, true)},
        {"edit permissions dialog", [] { return WriteEditPermissionsRequest("Edit"); },
         GoldenBlock(MSG_REQUEST_EDIT_PERMISSIONS, 272).Text(16, "Edit")},
        {"edit a session's permissions",
         [] { return WriteEditPermissions(9, CEditPermissionsMsg::kSession); },
         GoldenBlock(MSG_EDIT_PERMISSIONS, 24).Long(16, 9).Long(20, 2)},
        {"pause", [] { return CPauseMsg::Write(true); }, GoldenBlock(MSG_PAUSE, 20).Byte(16, 1)},
        {"resume", [] { return CPauseMsg::Write(false); }, GoldenBlock(MSG_PAUSE, 20)},
        {"hand objects over", [&] { return COwnershipMsg::Write(MSG_SET_OWNERSHIP, 3, ids); },
         GoldenBlock(MSG_SET_OWNERSHIP, 28, true).Long(24, 3).Payload(idBytes)},
        {"ask for objects", [&] { return COwnershipMsg::Write(MSG_REQUEST_OWNERSHIP, 7, ids); },
         GoldenBlock(MSG_REQUEST_OWNERSHIP, 28, true).Long(24, 7).Payload(idBytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string golden = c.golden.Wire();
        // The temporary writer lives until the end of this full expression, so the block that
        // WireOf reads is still there while its bytes are copied.
        EXPECT_EQ(WireOf(c.write(), golden), golden);
    }
}

} // namespace
