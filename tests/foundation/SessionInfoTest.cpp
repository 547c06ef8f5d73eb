/*
 * Checks the session description: its fixed 816-byte record, the limits of its texts, its
 * separately held custom block, copying, and the factory. SampleSession fills an object through
 * fields and setters while SampleGolden spells out the expected bytes by offset, so a change to
 * one needs the matching change in the other. The record carries the size of the custom block but
 * not its content, and so the round trip treats that field apart.
 */
#include "foundation/Memory.h"
#include "foundation/VsmException.h"
#include "foundation/VsmSessionInfo.h"
#include "tests/foundation/TakenText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The image neither grows nor checks the range, so offset plus length must stay within it.
void Place(Bytes& image, size_t offset, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PlaceText(Bytes& image, size_t offset, const char* text) {
    // The terminator is not copied; it comes from the zeros the image was filled with.
    std::memcpy(image.data() + offset, text, std::strlen(text));
}

// A session filled in every field, and the record it must give, byte by byte.
CVsmSessionInfo SampleSession() {
    CVsmSessionInfo info("Demo", 1, 2);
    SessionInfoData& data = info.Data();
    data.projectId = 0x01020304;
    data.sessionId = 7;
    data.parentSessionId = 0x11;
    data.topParentSessionId = 0x22;
    data.interleaving = 1;
    data.applicationId = CVesmarId(1, 2, 3, 4);
    // The value sits in the last of the four parts, the one ToInt32 gives back; in the record that
    // part lies at offset 288.
    data.creatorId = CVesmarId(0, 0, 0, 9);
    data.creationDate.tm_sec = 5;
    data.creationDate.tm_mon = 11;
    data.creationDate.tm_year = 126;
    data.creationDate.tm_isdst = -1;
    data.lastModDate.tm_mday = 31;
    // The two halves differ, so swapped halves or a cut to 32 bits would show in the record.
    data.totalSize = 0x0000000100000002;
    data.previewMediaSize = -1;
    data.permissionLevel = 3;
    info.SetProjectName("Song");
    info.SetCreatorName("Ann");
    info.SetProjectCreatorName("Bob");
    info.SetSessionNotes("n");
    info.SetCustomSessionInfo(5, "hello");
    return info;
}

Bytes SampleGolden() {
    Bytes image(816, 0);
    // Numbers are stored with the low byte first, so 0x01020304 begins with 04.
    Place(image, 0, {0x04, 0x03, 0x02, 0x01});
    PlaceText(image, 4, "Song");
    Place(image, 56, {7, 0, 0, 0});
    PlaceText(image, 60, "Demo");
    Place(image, 192, {0x11, 0, 0, 0, 0x22, 0, 0, 0});
    Place(image, 200, {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
    Place(image, 216, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
    Place(image, 288, {9, 0, 0, 0});
    PlaceText(image, 332, "Ann");
    PlaceText(image, 383, "Bob");
    // The creation date starts here as nine 4-byte fields in the order of struct tm: month at 436
    // + 16 = 452, year at 456, daylight flag at 468. The last change follows at 472, which puts
    // its day of the month at 472 + 12 = 484.
    Place(image, 436, {5, 0, 0, 0});
    Place(image, 452, {11, 0, 0, 0, 126, 0, 0, 0});
    Place(image, 468, {0xFF, 0xFF, 0xFF, 0xFF});
    Place(image, 484, {31, 0, 0, 0});
    PlaceText(image, 508, "n");
    Place(image, 760, {2, 0, 0, 0, 1, 0, 0, 0});
    Place(image, 792, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // The permission level, then at 804 the size of the custom block; the five bytes of "hello"
    // appear nowhere in the record.
    Place(image, 800, {3, 0, 0, 0, 5, 0, 0, 0});
    return image;
}

} // namespace

TEST(SessionInfoRecord, MatchesTheFixedLayoutAndRoundTrips) {
    const CVsmSessionInfo info = SampleSession();
    // Filled with a value other than zero, so that a gap between fields which the writer leaves
    // untouched differs from the golden zeros. The writer is given no size, so the buffer must
    // hold the whole record.
    Bytes image(816, 0xEE);
    info.WriteDataImage(image.data());
    const Bytes golden = SampleGolden();
    for (size_t i = 0; i < golden.size(); ++i)
        ASSERT_EQ(image[i], golden[i]) << "offset " << i;

    CVsmSessionInfo received;
    received.SetCustomSessionInfo(2, "ab");
    ASSERT_TRUE(received.ReadDataImage(image.data(), image.size()));
    EXPECT_EQ(received.GetProjectId(), 0x01020304);
    EXPECT_EQ(TakeText(received.GetProjectNameCopy()), "Song");
    EXPECT_EQ(TakeText(received.GetSessionNameCopy()), "Demo");
    EXPECT_EQ(TakeText(received.GetProjectCreatorNameCopy()), "Bob");
    EXPECT_EQ(received.GetApplicationId(), CVesmarId(1, 2, 3, 4));
    EXPECT_EQ(received.GetCreatorId().ToInt32(), 9);
    EXPECT_EQ(received.GetCreationDate().tm_year, 126);
    EXPECT_EQ(received.GetCreationDate().tm_isdst, -1);
    EXPECT_EQ(received.GetTotalSize(), 0x0000000100000002);
    EXPECT_EQ(received.GetPreviewMediaSize(), -1);
    EXPECT_EQ(received.GetPermissionLevel(), 3);
    EXPECT_EQ(received.GetCustomSessionInfoSize(), 2) << "the receiver keeps its own custom info";

    Bytes again(816);
    received.WriteDataImage(again.data());
    // The receiver kept its own block of 2 bytes and writes that size, where the golden record has
    // 5. With this byte adjusted, the rest must match exactly.
    again[804] = 5;
    EXPECT_EQ(again, golden);
    // One byte less than a full record is refused.
    EXPECT_FALSE(received.ReadDataImage(image.data(), 815));
}

TEST(SessionInfoRecord, TextsAreCutAndAlwaysTerminated) {
    CVsmSessionInfo info;
    const std::string longText(300, 'x');
    info.SetSessionName(longText.c_str());
    info.SetProjectName(longText.c_str());
    info.SetCreatorName(longText.c_str());
    info.SetSessionNotes(longText.c_str());
    EXPECT_EQ(TakeText(info.GetSessionNameCopy()), longText.substr(0, 128));
    // A project name, read only by people, ends in "…" where it was cut, at a
    // character.
    const std::string ellipsis = "\xE2\x80\xA6";
    // 47 bytes of text and the three bytes of the ellipsis fill the limit of 50.
    EXPECT_EQ(TakeText(info.GetProjectNameCopy()), longText.substr(0, 47) + ellipsis);
    // One single byte followed by two-byte characters: a plain cut at 50 would split one, while 47
    // bytes hold the "a" and 23 whole characters.
    std::string accented = "a";
    for (int i = 0; i < 40; ++i)
        accented += "\xC3\xA9";
    info.SetProjectName(accented.c_str());
    EXPECT_EQ(TakeText(info.GetProjectNameCopy()), accented.substr(0, 47) + ellipsis);
    // 49 bytes, the "a" and 24 characters, are within the limit, so no ellipsis is added.
    info.SetProjectName(accented.substr(0, 49).c_str());
    EXPECT_EQ(TakeText(info.GetProjectNameCopy()), accented.substr(0, 49)) << "fits: whole";
    EXPECT_EQ(TakeText(info.GetCreatorNameCopy()), longText.substr(0, 50));
    EXPECT_EQ(TakeText(info.GetSessionNotesCopy()), longText.substr(0, 250));

    // A peer's record whose texts fill their arrays without a terminator.
    Bytes image(816, 'y');
    // Reading has to end each text at its own limit, or it would run on into the fields behind it.
    // The record is accepted although its number fields are filled with the same byte.
    CVsmSessionInfo received;
    ASSERT_TRUE(received.ReadDataImage(image.data(), image.size()));
    EXPECT_EQ(TakeText(received.GetProjectNameCopy()), std::string(50, 'y'));
    EXPECT_EQ(TakeText(received.GetSessionNameCopy()), std::string(128, 'y'));
    EXPECT_EQ(TakeText(received.GetSessionNotesCopy()), std::string(250, 'y'));
}

TEST(SessionInfoCustom, GetFollowsTheSizeRules) {
    CVsmSessionInfo info;
    // A leftover value, to show that the call overwrites it with 0.
    int32_t size = 99;
    info.GetCustomSessionInfo(size, nullptr);
    EXPECT_EQ(size, 0) << "no custom info: size 0 even without a buffer";

    info.SetCustomSessionInfo(10, "0123456789");
    char buffer[16] = {};
    // The size goes in as the room in the buffer and comes out as the bytes stored. When the room
    // is too small it stays as it was, so the caller does not learn the needed size from it.
    size = 4;
    try {
        info.GetCustomSessionInfo(size, buffer);
        ADD_FAILURE() << "a short buffer throws";
    } catch (const CVsmLogicException& e) {
        EXPECT_EQ(e.GetVsmErrorType(), VSM_E_MORE_DATA);
    }
    EXPECT_EQ(size, 4);
    size = 16;
    info.GetCustomSessionInfo(size, buffer);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // Once there is something to copy, a null buffer is an error of the fatal kind, unlike in the
    // empty case above.
    EXPECT_THROW(info.GetCustomSessionInfo(size, nullptr), CVsmFatalException);
}

TEST(SessionInfoCustom, SetOnceAndRefuseBadBlocks) {
    struct Case {
        int32_t size;
        const void* data;
        VsmErrorType code;
    };
    // A size of zero or less is reported as out of memory, even with valid data; a null pointer
    // with a good size has its own code.
    const Case cases[] = {
        {0, "x", VSM_E_OUT_OF_MEMORY},
        {-5, "x", VSM_E_OUT_OF_MEMORY},
        {4, nullptr, VSM_E_NULL_POINTER},
    };
    for (const auto& c : cases) {
        CVsmSessionInfo info;
        try {
            info.SetCustomSessionInfo(c.size, c.data);
            ADD_FAILURE() << c.size;
        } catch (const CVsmException& e) {
            EXPECT_EQ(e.GetVsmErrorType(), c.code);
        }
        // A refused block leaves the object empty, not half set.
        EXPECT_EQ(info.GetCustomSessionInfoSize(), 0);
    }
    CVsmSessionInfo info;
    info.SetCustomSessionInfo(3, "abc");
    try {
        // A second block is refused even at the same size, and the first one survives, as the read
        // below shows.
        info.SetCustomSessionInfo(3, "xyz");
        ADD_FAILURE();
    } catch (const CVsmLogicException& e) {
        EXPECT_EQ(e.GetVsmErrorType(), VSM_E_ARGUMENT);
    }
    char buffer[3];
    int32_t size = 3;
    info.GetCustomSessionInfo(size, buffer);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(SessionInfoCopies, OwnTheirCustomInfo) {
    auto original = std::make_unique<CVsmSessionInfo>(SampleSession());
    CVsmSessionInfo copy(*original);
    CVsmSessionInfo assigned;
    // The target already owns a block, so the assignment must replace it; the set-once rule of
    // SetCustomSessionInfo does not stand in the way.
    assigned.SetCustomSessionInfo(1, "z");
    assigned = *original;
    const auto& assignedItself = assigned; // assignment to itself
    // An assignment that dropped its old block before copying would lose "hello" here.
    assigned = assignedItself;
    // The source goes before the copies are read, so a copy that merely shared its block would now
    // point at released memory.
    original.reset();
    for (CVsmSessionInfo* info : {&copy, &assigned}) {
        char buffer[8] = {};
        int32_t size = sizeof buffer;
        info->GetCustomSessionInfo(size, buffer);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "hello");
        EXPECT_EQ(TakeText(info->GetSessionNameCopy()), "Demo");
    }
}

TEST(SessionInfoFactory, MakesAnEmptyNamedSession) {
    // The caller owns the returned object and destroys it through the interface. The two numbers
    // differ, so a swap of sample rate and bit depth would be noticed.
    std::unique_ptr<IVsmSessionInfo> info(CreateSessionInfo("Demo", 2, 1));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(TakeText(info->GetSessionNameCopy()), "Demo");
    EXPECT_EQ(info->GetSessionId(), 0);
    EXPECT_EQ(info->GetSampleRate(), 2);
    EXPECT_EQ(info->GetBitDepth(), 1);
    EXPECT_TRUE(!info->GetCreatorId());
    EXPECT_EQ(info->GetTotalSize(), 0);
    EXPECT_EQ(TakeText(info->GetProjectNameCopy()), "");
}
