/*
 * Holds one worked example for each message code from 400 to 424 and the helpers that tests need
 * to use them. AllBlockCases sets a script line, a closure that sends the block, the expected
 * bytes and a reading check side by side, all carrying the same values. Building the table sends
 * nothing; a block goes out only when a test calls a case's send. GoldenOf picks the expected
 * bytes out of that table, while ReadAsItsBlock goes the other way, from a received block's code
 * to the class that reads it. A value changed in one form of a case must be changed in the others
 * too.
 */
#include "tests/support/BlockCases.h"

#include "channel/AddUserBlock.h"
#include "channel/AssetMediaAvaliableBlock.h"
#include "channel/DataNotificationBlock.h"
#include "channel/DropUserBlock.h"
#include "channel/IMessenger.h"
#include "channel/InitializeOwnershipBlock.h"
#include "channel/LeaveSessionBlock.h"
#include "channel/LoadSessionBlock.h"
#include "channel/LoadSessionFailedBlock.h"
#include "channel/LoadSessionRequestBlock.h"
#include "channel/LoggedOffBlock.h"
#include "channel/LoggedOnBlock.h"
#include "channel/MediaCompressFailedBlock.h"
#include "channel/MediaCompressedBlock.h"
#include "channel/MediaDecompressFailedBlock.h"
#include "channel/MediaDecompressedBlock.h"
#include "channel/MediaDownloadFailedBlock.h"
#include "channel/MediaDownloadedBlock.h"
#include "channel/PermissionsChangedBlock.h"
#include "channel/PostCompleteBlock.h"
#include "channel/RequestOwnershipBlock.h"
#include "channel/SessionCreatedBlock.h"
#include "channel/SessionDeletedBlock.h"
#include "channel/SessionDownloadFailedBlock.h"
#include "channel/SetOwnershipBlock.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "tests/support/GoldenBlock.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Both identifiers appear in the sample session, in its golden block and, as text, at the end of
// the script line of case 415.
const CId kApplication(1, 2, 3, 4);
const CId kCreator(5, 6, 7, 8);

// Script lines separate their fields with spaces, so a text such as "Server closed the session"
// has to be encoded to stay one value.
std::string Enc(const std::string& text) {
    return vsm::tools::PercentEncode(text);
}

std::string Hex(const std::string& bytes) {
    return vsm::tools::HexEncode(bytes);
}

// Copies the whole store from its first byte, wherever its position stands, and keeps zero bytes
// because the length is given. A null store yields a text that matches none of the expected
// payloads, so the comparison fails readably instead of crashing.
std::string Contents(CPersistentMemoryBuffer* store) {
    if (!store)
        return "<none>";
    return std::string(static_cast<const char*>(store->GetBuffer()),
                       static_cast<size_t>(store->GetSize()));
}

// The session of the load-session case: every field of the record set to a
// value of its own.
std::unique_ptr<CVsmSessionInfo> SampleSession() {
    auto session = std::make_unique<CVsmSessionInfo>();
    // Data() gives a reference into the session, so the assignments below fill the record in
    // place.
    SessionInfoData& data = session->Data();
    data.projectId = 21;
    data.sessionId = 42;
    data.parentSessionId = 7;
    data.topParentSessionId = 3;
    data.sampleRate = 2;
    data.bitDepth = 3;
    data.interleaving = 1;
    data.applicationId = kApplication;
    data.creatorId = kCreator;
    // The tm fields run second, minute, hour, day, month from 0, year from 1900, weekday, day of
    // year, daylight flag: this is 4 June 2006, 03:02:01. The last two initializers fill the
    // platform's extra offset and zone members, which neither the script nor the golden block
    // carries.
    data.creationDate = std::tm{1, 2, 3, 4, 5, 106, 6, 7, 0, 0, nullptr};
    data.lastModDate = std::tm{11, 12, 13, 14, 10, 107, 2, 300, 1, 0, nullptr};
    // Eight different bytes, so a swapped half or a reversed byte order shows up in the
    // comparison.
    data.totalSize = 0x0102030405060708;
    data.sourceMediaSize = 11;
    data.losslessMediaSize = 12;
    data.standardMediaSize = 13;
    data.previewMediaSize = 14;
    data.permissionLevel = 3;
    session->SetProjectName("Project");
    session->SetSessionName("Session");
    session->SetCreatorName("Cleo");
    session->SetProjectCreatorName("Dan");
    session->SetSessionNotes("Notes");
    // The 7 is the byte count of "custom!", without a terminator. It returns in the golden block
    // as the number at 828, with the text itself as the payload.
    session->SetCustomSessionInfo(7, "custom!");
    return session;
}

// The same values as SampleSession, in script form; custom is the hex of "custom!". The
// application, creator and project identifiers are missing here because case 415 appends them from
// their constants.
const char kSessionScript[] =
    "project-id=21 project-name=Project session-id=42 session-name=Session parent=7 top-parent=3 "
    "rate=2 depth=3 interleaving=1 created=1,2,3,4,5,106,6,7,0 modified=11,12,13,14,10,107,2,300,1 "
    "creator-name=Cleo project-creator=Dan notes=Notes total=0x0102030405060708 source=11 "
    "lossless=12 standard=13 preview=14 permission=3 custom=637573746f6d21 kova=1";

// Lays the session out by hand at fixed offsets instead of using the session class, so an error in
// that class's layout cannot hide in the expected bytes. The 816-byte record starts at 24 and ends
// at 840, where the project identifier follows; the flag byte stands at 856, and the payload comes
// after the 864 fixed bytes.
GoldenBlock SessionGolden() {
    GoldenBlock golden(MSG_LOAD_SESSION_NOTIFICATION, 864, true);
    golden.Long(24, 21).Text(28, "Project").Long(80, 42).Text(84, "Session");
    golden.Long(216, 7).Long(220, 3).Long(224, 2).Long(228, 3).Long(232, 1);
    // The two names sit 51 bytes apart, so the second starts at an odd offset; it must not be
    // rounded up to a multiple of four.
    golden.Id(240, kApplication).Id(300, kCreator).Text(356, "Cleo").Text(407, "Dan");
    const uint32_t created[] = {1, 2, 3, 4, 5, 106, 6, 7, 0};
    const uint32_t modified[] = {11, 12, 13, 14, 10, 107, 2, 300, 1};
    // Nine 4-byte numbers per date: the first date fills 460 to 495, the second 496 to 531, and
    // the notes start right after at 532. The year 106, at index 5, lands at 480.
    for (int i = 0; i < 9; ++i) {
        golden.Long(460 + 4 * i, created[i]);
        golden.Long(496 + 4 * i, modified[i]);
    }
    golden.Text(532, "Notes");
    golden.Long64(784, 0x0102030405060708).Long64(792, 11).Long64(800, 12);
    golden.Long64(808, 13).Long64(816, 14).Long(824, 3).Long(828, 7);
    golden.Id(840, kSentProject).Byte(856, 1).Payload("custom!");
    return golden;
}

// Compares a session read back with a fresh SampleSession through their record images, so a
// difference in any byte of the image is caught without naming each field.
void CheckSession(const CLoadSessionBlock& command) {
    CVsmSessionInfo* info = command.GetSessionInfo();
    // ASSERT_NE leaves this function on failure, which keeps the null pointer from being used
    // below.
    ASSERT_NE(info, nullptr);
    auto expected = SampleSession();
    // Both buffers start zeroed, so bytes that WriteDataImage might leave untouched compare equal.
    // 816 is the record's length, from 24 to 840 in the golden block.
    std::string got(816, '\0');
    std::string want(816, '\0');
    info->WriteDataImage(reinterpret_cast<uint8_t*>(got.data()));
    expected->WriteDataImage(reinterpret_cast<uint8_t*>(want.data()));
    // Compared as hex because the images hold zero and unprintable bytes, which would make a
    // failure message unreadable.
    EXPECT_EQ(Hex(got), Hex(want));
    // Goes in as the room in the buffer, 16, and must come back as the length, 7: the string below
    // is cut to it.
    int32_t size = 16;
    char custom[16] = {};
    info->GetCustomSessionInfo(size, custom);
    EXPECT_EQ(std::string(custom, static_cast<size_t>(size)), "custom!");
    // The project identifier and the flag lie behind the session record in the block, so the image
    // comparison does not cover them.
    EXPECT_EQ(command.GetProjectId(), kSentProject);
    EXPECT_TRUE(command.IsKova());
}

} // namespace

// Each entry is filled by position in the order of BlockCase: code, script, send, golden, check.
// The closures outlive this call, so they capture locals and parameters by value; the kSent
// constants have static storage and need no capture. Offsets in the golden blocks are counted from
// the start of the block, and fields begin at 16, or at 24 in a block that carries a payload.
std::vector<BlockCase> AllBlockCases(const std::string& spoolPath) {
    const std::string asset = kSentAsset.ToString();
    const std::string project = kSentProject.ToString();
    std::vector<BlockCase> cases;

    // The path field takes 1024 bytes, from 16 to 1040. The flag is the single byte after it, and
    // the block ends at 1044, a multiple of four.
    cases.push_back({MSG_DATA_NOTIFICATION, "send 400 load=1 path=" + Enc(spoolPath),
                     [spoolPath] { CDataNotificationBlock(spoolPath, true).Send(); },
                     GoldenBlock(400, 1044).Text(16, spoolPath).Byte(1040, 1).Wire(),
                     Reading<CDataNotificationBlock>([spoolPath](const CDataNotificationBlock& c) {
                         EXPECT_EQ(c.GetSpoolFilename(), spoolPath);
                         EXPECT_TRUE(c.IsProjectLoad());
                     })});
    cases.push_back({MSG_LOGGED_ON, "send 401 name=Ann user=0x01020304 kova=1",
                     [] {
                         // The block takes no seeds as arguments, yet the golden block expects
                         // them at 84 and 88, so they have to be set before it is built. The seed
                         // is shared by the process and is not put back afterwards.
                         CId::SetSeed(kSentFirstSeed, kSentSecondSeed);
                         CLoggedOnBlock("Ann", 0x01020304, true).Send();
                     },
                     GoldenBlock(401, 96)
                         .Text(16, "Ann")
                         .Long(80, 0x01020304)
                         .Long(84, kSentFirstSeed)
                         .Long(88, kSentSecondSeed)
                         .Byte(92, 1)
                         .Wire(),
                     Reading<CLoggedOnBlock>([](const CLoggedOnBlock& c) {
                         EXPECT_EQ(c.GetUserName(), "Ann");
                         EXPECT_EQ(c.GetUserId(), 0x01020304);
                         EXPECT_TRUE(c.IsKova());
                     })});
    // The reason has 256 bytes, from 16 to 272, a shorter field than the 1024 bytes that the
    // failure texts of other cases get.
    cases.push_back({MSG_LOGGED_OFF, "send 402 reason=" + Enc("Server closed the session"),
                     [] { CLoggedOffBlock("Server closed the session").Send(); },
                     GoldenBlock(402, 272).Text(16, "Server closed the session").Wire(),
                     Reading<CLoggedOffBlock>([](const CLoggedOffBlock& c) {
                         EXPECT_EQ(c.GetReason(), "Server closed the session");
                     })});
    // The result is signed: -2 travels as 0xFFFFFFFE and must read back as -2. Three 1024-byte
    // texts follow it, at 20, 1044 and 2068, which brings the block to 3092 bytes.
    cases.push_back({MSG_POST_COMPLETE,
                     "send 403 result=-2 text=failed change=/x/change.vsm media=/x/media.vsm",
                     [] {
                         CPostSpool snapshot("/x/change.vsm", "/x/media.vsm");
                         snapshot.Keep();
                         CPostCompleteBlock(-2, "failed", &snapshot).Send();
                     },
                     GoldenBlock(403, 3092)
                         .Long(16, 0xFFFFFFFE)
                         .Text(20, "failed")
                         .Text(1044, "/x/change.vsm")
                         .Text(2068, "/x/media.vsm")
                         .Wire(),
                     Reading<CPostCompleteBlock>([](const CPostCompleteBlock& c) {
                         const auto& command = c;
                         EXPECT_EQ(command.GetResult(), -2);
                         EXPECT_EQ(command.GetText(), "failed");
                         EXPECT_EQ(command.GetChangeSpoolPath(), "/x/change.vsm");
                         EXPECT_EQ(command.GetMediaSpoolPath(), "/x/media.vsm");
                     })});
    // An identifier takes 16 bytes, so the render class follows at 32. The other blocks that name
    // an asset start the same way.
    cases.push_back({MSG_MEDIA_DOWNLOADED, "send 404 class=2 asset=" + asset,
                     [] { CMediaDownloadedBlock(kSentAsset, 2).Send(); },
                     GoldenBlock(404, 36).Id(16, kSentAsset).Long(32, 2).Wire(),
                     Reading<CMediaDownloadedBlock>([](const CMediaDownloadedBlock& c) {
                         EXPECT_EQ(c.GetAssetId(), kSentAsset);
                         EXPECT_EQ(c.GetRenderClass(), 2);
                     })});
    cases.push_back(
        {MSG_MEDIA_DOWNLOAD_FAILED,
         "send 405 class=3 error=0x88040114 text=" + Enc("no route") + " asset=" + asset,
         [] { CMediaDownloadFailedBlock(kSentAsset, 3, 0x88040114, "no route").Send(); },
         GoldenBlock(405, 1064)
             .Id(16, kSentAsset)
             .Long(32, 3)
             .Long(36, 0x88040114)
             .Text(40, "no route")
             .Wire(),
         Reading<CMediaDownloadFailedBlock>([](const CMediaDownloadFailedBlock& c) {
             const auto& command = c;
             EXPECT_EQ(command.GetAssetId(), kSentAsset);
             EXPECT_EQ(command.GetRenderClass(), 3);
             // The literal has its top bit set and is therefore unsigned, while the getter's value
             // is compared as a signed number; the cast gives both sides the same type and sign.
             EXPECT_EQ(command.GetError(), static_cast<int32_t>(0x88040114));
             EXPECT_EQ(command.GetText(), "no route");
         })});
    // The fixed part is 24 bytes with no fields of its own, and the stream follows as payload. Its
    // bytes begin with a zero and end with 0xff, so code that treats them as text would cut or
    // change them.
    cases.push_back({MSG_MEDIA_COMPRESSED, "send 406 stream=" + Hex(kSentCompressed),
                     [] {
                         // The block gets a bare pointer, so the store has to stay alive until
                         // Send returns; the local owner sees to that.
                         auto stream = StoreOf(kSentCompressed);
                         CMediaCompressedBlock(stream.get()).Send();
                     },
                     GoldenBlock(406, 24, true).Payload(kSentCompressed).Wire(),
                     Reading<CMediaCompressedBlock>([](const CMediaCompressedBlock& c) {
                         const auto& command = c;
                         // A block read from the wire must own its stream, and the stream must
                         // stand at its first byte, ready for reading.
                         EXPECT_TRUE(command.OwnsStream());
                         EXPECT_EQ(Contents(command.GetStream()), kSentCompressed);
                         EXPECT_EQ(command.GetStream()->GetPosition(), 0);
                     })});
    // The error is negative here, sent as 0xFFFFFFFB, whereas the decompression failure below uses
    // a positive 9; together they cover both signs.
    cases.push_back(
        {MSG_MEDIA_COMPRESS_FAILED, "send 407 class=1 error=-5 asset=" + asset,
         [] { CMediaCompressFailedBlock(kSentAsset, 1, -5).Send(); },
         GoldenBlock(407, 40).Id(16, kSentAsset).Long(32, 1).Long(36, 0xFFFFFFFB).Wire(),
         Reading<CMediaCompressFailedBlock>([](const CMediaCompressFailedBlock& c) {
             EXPECT_EQ(c.GetAssetId(), kSentAsset);
             EXPECT_EQ(c.GetRenderClass(), 1);
             EXPECT_EQ(c.GetError(), -5);
         })});
    // Laid out like the compressed case, fixed 24 bytes and then the stream, but under its own
    // code and class.
    cases.push_back({MSG_MEDIA_DECOMPRESSED, "send 408 stream=" + Hex(kSentDecompressed),
                     [] {
                         auto stream = StoreOf(kSentDecompressed);
                         CMediaDecompressedBlock(stream.get()).Send();
                     },
                     GoldenBlock(408, 24, true).Payload(kSentDecompressed).Wire(),
                     Reading<CMediaDecompressedBlock>([](const CMediaDecompressedBlock& c) {
                         EXPECT_EQ(Contents(c.GetStream()), kSentDecompressed);
                     })});
    cases.push_back({MSG_MEDIA_DECOMPRESS_FAILED, "send 409 class=4 error=9 asset=" + asset,
                     [] { CMediaDecompressFailedBlock(kSentAsset, 4, 9).Send(); },
                     GoldenBlock(409, 40).Id(16, kSentAsset).Long(32, 4).Long(36, 9).Wire(),
                     Reading<CMediaDecompressFailedBlock>([](const CMediaDecompressFailedBlock& c) {
                         EXPECT_EQ(c.GetAssetId(), kSentAsset);
                         EXPECT_EQ(c.GetRenderClass(), 4);
                         EXPECT_EQ(c.GetError(), 9);
                     })});
    // The same layout as code 404, 36 bytes with asset and class, so only the code tells the two
    // apart.
    cases.push_back({MSG_ASSET_MEDIA_AVAILABLE, "send 410 class=3 asset=" + asset,
                     [] { CAssetMediaAvaliableBlock(kSentAsset, 3).Send(); },
                     GoldenBlock(410, 36).Id(16, kSentAsset).Long(32, 3).Wire(),
                     Reading<CAssetMediaAvaliableBlock>([](const CAssetMediaAvaliableBlock& c) {
                         EXPECT_EQ(c.GetAssetId(), kSentAsset);
                         EXPECT_EQ(c.GetRenderClass(), 3);
                     })});
    // A block without fields is just its first 16 bytes. The check body is empty because reading
    // it without an exception is all there is to verify.
    cases.push_back({MSG_LEAVE_SESSION, "send 411", [] { CLeaveSessionBlock().Send(); },
                     GoldenBlock(411, 16).Wire(),
                     Reading<CLeaveSessionBlock>([](const CLeaveSessionBlock&) {})});
    cases.push_back({MSG_SESSION_CREATED, "send 412 project=" + project,
                     [] { CSessionCreatedBlock(kSentProject).Send(); },
                     GoldenBlock(412, 32).Id(16, kSentProject).Wire(),
                     Reading<CSessionCreatedBlock>([](const CSessionCreatedBlock& c) {
                         EXPECT_EQ(c.GetProjectId(), kSentProject);
                     })});
    cases.push_back({MSG_SESSION_DELETED, "send 413", [] { CSessionDeletedBlock().Send(); },
                     GoldenBlock(413, 16).Wire(),
                     Reading<CSessionDeletedBlock>([](const CSessionDeletedBlock&) {})});
    // Carries only the error, as a 4-byte number at 16. As in case 405 the top bit is set, hence
    // the cast in the check.
    cases.push_back({MSG_SESSION_DOWNLOAD_FAILED, "send 414 error=0x88040108",
                     [] { CSessionDownloadFailedBlock(0x88040108).Send(); },
                     GoldenBlock(414, 20).Long(16, 0x88040108).Wire(),
                     Reading<CSessionDownloadFailedBlock>([](const CSessionDownloadFailedBlock& c) {
                         EXPECT_EQ(c.GetError(), static_cast<int32_t>(0x88040108));
                     })});
    // The script is put together from the fixed text and the three identifiers as strings. The
    // session must outlive Send, because the block is given only a pointer to it.
    cases.push_back({MSG_LOAD_SESSION_NOTIFICATION,
                     std::string("send 415 ") + kSessionScript +
                         " application=" + kApplication.ToString() +
                         " creator=" + kCreator.ToString() + " project=" + project,
                     [] {
                         auto session = SampleSession();
                         CLoadSessionBlock(session.get(), kSentProject, true).Send();
                     },
                     SessionGolden().Wire(), Reading<CLoadSessionBlock>(CheckSession)});
    // The error comes first here and the text after it, at 20, so the 1024-byte text ends the
    // block at 1044.
    cases.push_back({MSG_LOAD_SESSION_FAILED, "send 416 error=17 text=" + Enc("no such session"),
                     [] { CLoadSessionFailedBlock(17, "no such session").Send(); },
                     GoldenBlock(416, 1044).Long(16, 17).Text(20, "no such session").Wire(),
                     Reading<CLoadSessionFailedBlock>([](const CLoadSessionFailedBlock& c) {
                         EXPECT_EQ(c.GetError(), 17);
                         EXPECT_EQ(c.GetText(), "no such session");
                     })});
    cases.push_back({MSG_LOAD_SESSION_REQUEST, "send 417 request=77",
                     [] { CLoadSessionRequestBlock(77).Send(); },
                     GoldenBlock(417, 20).Long(16, 77).Wire(),
                     Reading<CLoadSessionRequestBlock>([](const CLoadSessionRequestBlock& c) {
                         EXPECT_EQ(c.GetRequest(), 77);
                     })});
    // Three different numbers, so that two fields swapped in the writer or the reader would show.
    cases.push_back({MSG_PERMISSIONS_CHANGED, "send 418 level=3 user=7 session=99",
                     [] { CPermissionsChangedBlock(3, 7, 99).Send(); },
                     GoldenBlock(418, 28).Long(16, 3).Long(20, 7).Long(24, 99).Wire(),
                     Reading<CPermissionsChangedBlock>([](const CPermissionsChangedBlock& c) {
                         EXPECT_EQ(c.GetLevel(), 3);
                         EXPECT_EQ(c.GetUserId(), 7);
                         EXPECT_EQ(c.GetSessionId(), 99);
                     })});
    // A reference is enough for the script and golden text; the closures below copy the string
    // into themselves. The same 20 bytes serve both ownership cases, with user 12 in one and 13 in
    // the other.
    const std::string& ids = kSentOwnershipIds;
    cases.push_back({MSG_SET_OWNERSHIP_NOTIFICATION, "send 419 user=12 ids=" + Hex(ids),
                     [ids] {
                         auto store = StoreOf(ids);
                         CSetOwnershipBlock(store.get(), 12).Send();
                     },
                     GoldenBlock(419, 28, true).Long(24, 12).Payload(ids).Wire(),
                     Reading<CSetOwnershipBlock>([ids](const CSetOwnershipBlock& c) {
                         EXPECT_EQ(c.GetUserNumber(), 12);
                         EXPECT_EQ(Contents(c.GetIdentifiers()), ids);
                     })});
    cases.push_back({MSG_REQUEST_OWNERSHIP_NOTIFICATION, "send 420 user=13 ids=" + Hex(ids),
                     [ids] {
                         auto store = StoreOf(ids);
                         // Moves the position 8 bytes into the 20. A send that began at the
                         // current position would carry only 12 bytes and miss the golden block.
                         store->SetPosition(8); // sent whole, from its first byte
                         CRequestOwnershipBlock(store.get(), 13).Send();
                     },
                     GoldenBlock(420, 28, true).Long(24, 13).Payload(ids).Wire(),
                     Reading<CRequestOwnershipBlock>([ids](const CRequestOwnershipBlock& c) {
                         EXPECT_EQ(c.GetUserNumber(), 13);
                         EXPECT_EQ(Contents(c.GetIdentifiers()), ids);
                     })});
    // The name has 64 bytes, from 20 to 84, the same room as the user name of the logon case.
    cases.push_back({MSG_ADD_USER, "send 421 user=5 name=Bea",
                     [] { CAddUserBlock(5, "Bea").Send(); },
                     GoldenBlock(421, 84).Long(16, 5).Text(20, "Bea").Wire(),
                     Reading<CAddUserBlock>([](const CAddUserBlock& c) {
                         EXPECT_EQ(c.GetUserNumber(), 5);
                         EXPECT_EQ(c.GetUserName(), "Bea");
                     })});
    cases.push_back({MSG_DROP_USER, "send 422 user=6", [] { CDropUserBlock(6).Send(); },
                     GoldenBlock(422, 20).Long(16, 6).Wire(),
                     Reading<CDropUserBlock>(
                         [](const CDropUserBlock& c) { EXPECT_EQ(c.GetUserNumber(), 6); })});
    // The 12 table bytes contain several zeros, so the payload's length has to come from the store
    // and not from a terminator.
    const std::string& table = kSentOwnershipTable;
    cases.push_back(
        {MSG_INITIALIZE_OWNERSHIP, "send 423 table=" + Hex(table),
         [table] {
             auto store = StoreOf(table);
             CInitializeOwnershipBlock(store.get()).Send();
         },
         GoldenBlock(423, 24, true).Payload(table).Wire(),
         Reading<CInitializeOwnershipBlock>([table](const CInitializeOwnershipBlock& c) {
             EXPECT_EQ(Contents(c.GetTable()), table);
         })});
    // This code has no block class: it is sent straight through the messenger, its script line
    // starts with "bare" instead of "send", and its check is null. A test that walks the cases
    // must look at check before calling it.
    cases.push_back({MSG_DELETE_CURRENT_PROJECT, "bare 424",
                     [] {
                         IMessenger::GetMessenger()->SendMsg(MSG_DELETE_CURRENT_PROJECT,
                                                             HANDLER_SERVICES, false, false);
                     },
                     GoldenBlock(424, 16).Wire(), nullptr});
    return cases;
}

// Builds the whole table on each call and returns the first match. The path matters only for code
// 400; the golden bytes of the other codes do not depend on it. A code outside the table throws
// instead of returning an empty string that a test might compare by mistake.
std::string GoldenOf(int32_t code, const std::string& spoolPath) {
    for (const BlockCase& c : AllBlockCases(spoolPath))
        if (c.code == code)
            return c.golden;
    throw std::invalid_argument("no case for code " + std::to_string(code));
}

namespace {

// The temporary takes the block and is destroyed at the end of the statement, so nothing that was
// read is kept. What remains for the caller is whether Initialize threw.
template <typename Block> void ReadAs(CVsmMsg* block) {
    Block().Initialize(block);
}

} // namespace

// The pointer must not be used after this call, whichever value it returns. A new code with a
// block class needs a case here as well as an entry in AllBlockCases; without one its block is
// freed unread and the answer is false.
bool ReadAsItsBlock(CVsmMsg* block) {
    switch (block->code) {
    case MSG_DATA_NOTIFICATION:
        ReadAs<CDataNotificationBlock>(block);
        return true;
    case MSG_LOGGED_ON:
        ReadAs<CLoggedOnBlock>(block);
        return true;
    case MSG_LOGGED_OFF:
        ReadAs<CLoggedOffBlock>(block);
        return true;
    case MSG_POST_COMPLETE:
        ReadAs<CPostCompleteBlock>(block);
        return true;
    case MSG_MEDIA_DOWNLOADED:
        ReadAs<CMediaDownloadedBlock>(block);
        return true;
    case MSG_MEDIA_DOWNLOAD_FAILED:
        ReadAs<CMediaDownloadFailedBlock>(block);
        return true;
    case MSG_MEDIA_COMPRESSED:
        ReadAs<CMediaCompressedBlock>(block);
        return true;
    case MSG_MEDIA_COMPRESS_FAILED:
        ReadAs<CMediaCompressFailedBlock>(block);
        return true;
    case MSG_MEDIA_DECOMPRESSED:
        ReadAs<CMediaDecompressedBlock>(block);
        return true;
    case MSG_MEDIA_DECOMPRESS_FAILED:
        ReadAs<CMediaDecompressFailedBlock>(block);
        return true;
    case MSG_ASSET_MEDIA_AVAILABLE:
        ReadAs<CAssetMediaAvaliableBlock>(block);
        return true;
    case MSG_LEAVE_SESSION:
        ReadAs<CLeaveSessionBlock>(block);
        return true;
    case MSG_SESSION_CREATED:
        ReadAs<CSessionCreatedBlock>(block);
        return true;
    case MSG_SESSION_DELETED:
        ReadAs<CSessionDeletedBlock>(block);
        return true;
    case MSG_SESSION_DOWNLOAD_FAILED:
        ReadAs<CSessionDownloadFailedBlock>(block);
        return true;
    case MSG_LOAD_SESSION_NOTIFICATION:
        ReadAs<CLoadSessionBlock>(block);
        return true;
    case MSG_LOAD_SESSION_FAILED:
        ReadAs<CLoadSessionFailedBlock>(block);
        return true;
    case MSG_LOAD_SESSION_REQUEST:
        ReadAs<CLoadSessionRequestBlock>(block);
        return true;
    case MSG_PERMISSIONS_CHANGED:
        ReadAs<CPermissionsChangedBlock>(block);
        return true;
    case MSG_SET_OWNERSHIP_NOTIFICATION:
        ReadAs<CSetOwnershipBlock>(block);
        return true;
    case MSG_REQUEST_OWNERSHIP_NOTIFICATION:
        ReadAs<CRequestOwnershipBlock>(block);
        return true;
    case MSG_ADD_USER:
        ReadAs<CAddUserBlock>(block);
        return true;
    case MSG_DROP_USER:
        ReadAs<CDropUserBlock>(block);
        return true;
    case MSG_INITIALIZE_OWNERSHIP:
        ReadAs<CInitializeOwnershipBlock>(block);
        return true;
    default:
        // No class takes the block on this path, so it is freed here. Code 424 ends up here, as do
        // codes outside the known range.
        CVsmMsg::Free(block);
        return false;
    }
}

// Writes the string as elements of one byte, so zero bytes inside it count like the rest. The
// caller owns the store and must keep it alive while a block built on its pointer is being sent.
std::unique_ptr<CPersistentMemoryBuffer> StoreOf(const std::string& bytes) {
    auto store = std::make_unique<CPersistentMemoryBuffer>(64);
    store->Write(bytes.data(), 1, static_cast<unsigned>(bytes.size()));
    return store;
}
