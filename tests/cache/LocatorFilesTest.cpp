// Rendering locator files: names in both layouts, the text form, and the files
// found, read and deleted by key.
#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "tests/cache/CacheTestSupport.h"
#include "tests/support/ScopedTimeZone.h"

#include <cstring>
#include <fstream>
#include <sstream>

using vsm::test::CacheFixture;
using vsm::test::CalendarFields;
using vsm::test::IsFolderAt;

namespace {

// Locator names use only the last two words, in lower-case hex without leading zeros: 0x3F2A1B00
// gives 3f2a1b00 and 0x0012AB3C gives 12ab3c.
const CId kRenderingId(0x11111111, 0x22222222, 0x3F2A1B00, 0x0012AB3C);

std::tm June15() {
    return CalendarFields(2003, 6, 15, 14, 30, 5);
}

std::string FileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The stream is binary so that line ends and memory bytes stay as written. A failed write is only
// recorded, because gtest's ASSERT macros cannot be used in a function that returns a value.
std::string Written(const DataLocator& locator) {
    std::ostringstream out(std::ios::binary);
    EXPECT_EQ(CCacheServices::WriteLocator(out, locator), 0);
    return out.str();
}

DataLocator FileLocator(const std::string& path, int32_t size, const std::tm& time) {
    DataLocator locator;
    locator.medium = 0;
    locator.size = size;
    locator.modificationTime = time;
    locator.path.SetPath(path.c_str());
    return locator;
}

// A locator read back, its data block owned until the end of the scope.
struct ReadBack {
    DataLocator locator;
    int32_t result = 0;
    // A read can leave an allocated block in locator.data, and whoever holds the locator has to
    // give it back. Do not copy a ReadBack: both destructors would release the same block.
    ~ReadBack() { VsmDeallocate(locator.data); }
};

void ReadText(const std::string& text, ReadBack& back) {
    std::istringstream in(text, std::ios::binary);
    back.result = CCacheServices::ReadLocator(&back.locator, in);
}

// Builds the text for medium 0, dated 15 June 2003, 14:30:05. The date packs the year since 1900,
// the zero-based month and the day: 103*65536 + 5*256 + 15 = 6751503. The time packs hour, minute
// and second the same way: 14*65536 + 30*256 + 5 = 925189. The size is text so that a case can
// pass something that is no number.
std::string TextWithPath(const std::string& pathLine, const char* size = "0") {
    return "Storage Medium: 0\nLast Modification Date: 6751503\nLast Modification Time: 925189\n" +
           pathLine + "\nData Size: " + size + "\n-2228259";
}

class LocatorFiles : public CacheFixture {
protected:
    std::string MediaFile(const std::string& name = "take.wav") {
        const std::string path = Root() + "/Cache/Media/" + name;
        // The stream makes no folders, so Cache/Media must exist before this runs. The temporary
        // stream closes at the end of the statement, so the five bytes are written out before the
        // path is returned.
        std::ofstream(path) << "media";
        return path;
    }
};

} // namespace

TEST(LocatorNames, OlderStampsLeaveTheDayOut) {
    std::tm first = June15();
    first.tm_mday = 1;
    const std::tm june15 = June15();
    // The value equals (103*12 + 5)*86400 + 14*3600 + 30*60 + 5 = 107274605: months and the time
    // of day, but no day of the month. Two days of one month therefore share a stamp when their
    // time of day is the same.
    EXPECT_EQ(CCacheServices::LocatorTimeStamp(&june15), 0x664E16D);
    EXPECT_EQ(CCacheServices::LocatorTimeStamp(nullptr), 0);
    EXPECT_EQ(CCacheServices::MakeLocatorName(kRenderingId, June15()), "3f2a1b00_12ab3c_664e16d");
    EXPECT_EQ(CCacheServices::MakeLocatorName(kRenderingId, first), "3f2a1b00_12ab3c_664e16d");
}

TEST_F(LocatorFiles, PathsInBothLayouts) {
    UseOlderLayout();
    // State 1 ends the name in _Pre; states 2 and 3 below both end it in _Post.
    EXPECT_EQ(CCacheServices::MakeLocatorPath(kRenderingId, June15(), 1),
              RootSlash() + "Cache/Locators/3f2a1b00_12ab3c_664e16d_Pre");
    EXPECT_EQ(CCacheServices::MakeLocatorPath(kRenderingId, June15(), 2),
              RootSlash() + "Cache/Locators/3f2a1b00_12ab3c_664e16d_Post");
    EXPECT_EQ(CCacheServices::GetLocatorFolder(), RootSlash() + "Cache/Locators/");
    EXPECT_EQ(std::string(CCacheServices::GetLocatorPath(kRenderingId, June15(), 3).GetPath()),
              RootSlash() + "Cache/Locators/3f2a1b00_12ab3c_664e16d_Post");

    // The newer layout's names carry the time in seconds since 1970, read as UTC
    // whatever the machine's zone.
    UseNewerLayout();
    const std::string folder = RootSlash() + "Cache/Local Renderings/Rendering Locators/";
    // Read as UTC the time is second 1055687405, or 3eec82ed. Read as New York summer time it
    // would be 14400 seconds later, 3eecbb2d, so a conversion through the local zone fails here
    // even if it passes on a machine set to UTC.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        vsm::test::ScopedTimeZone scope(zone);
        EXPECT_EQ(CCacheServices::MakeLocatorPath(kRenderingId, June15(), 1),
                  folder + "3f2a1b00_12ab3c_3eec82ed_Pre")
            << zone;
    }
    // The post locator keeps the older stamp in the newer layout too, so its name differs from
    // that of an ordinary state 2 locator.
    EXPECT_EQ(CCacheServices::MakePostLocatorPath(kRenderingId, June15()),
              folder + "3f2a1b00_12ab3c_664e16d_Post");
    EXPECT_EQ(CCacheServices::GetLocatorFolder(), folder);
    std::tm unrepresentable{};
    unrepresentable.tm_year = INT32_MAX;
    // Month 12 carries into the following year, one more than the int tm_year can hold. The name
    // then carries ffffffff, the 32-bit pattern of -1.
    unrepresentable.tm_mon = 12;
    unrepresentable.tm_mday = 1;
    EXPECT_EQ(FileName(CCacheServices::MakeLocatorPath(kRenderingId, unrepresentable, 2)),
              "3f2a1b00_12ab3c_ffffffff_Post");
}

TEST_F(LocatorFiles, WithoutRootNothingIsBuiltReadOrWritten) {
    CCacheServices::SetCacheRoot(CVsmFileLocator());
    EXPECT_EQ(CCacheServices::MakeLocatorPath(kRenderingId, June15(), 1), "");
    EXPECT_EQ(CCacheServices::MakePostLocatorPath(kRenderingId, June15()), "");
    EXPECT_EQ(CCacheServices::GetLocatorFolder(), "");
    DataLocator memory;
    memory.medium = 1;
    EXPECT_EQ(CCacheServices::WriteLocatorFile(kRenderingId, June15(), memory, 1, false),
              VSM_E_LOCATOR_FILE_OPEN);
    DataLocator out;
    EXPECT_EQ(CCacheServices::ReadLocatorFile(kRenderingId, June15(), &out, 1),
              VSM_E_LOCATOR_NOT_FOUND);
    EXPECT_FALSE(CCacheServices::HasLocator(kRenderingId, June15(), 1));
    ReadBack back;
    // The leading dots stand for the root and its slash, so without a root the path cannot be
    // resolved.
    ReadText(TextWithPath("..Cache/Media/take.wav"), back);
    EXPECT_EQ(back.result, VSM_E_LOCATOR_NOT_FOUND)
        << "never a path relative to the working folder";
}

TEST_F(LocatorFiles, TheTextFormWithAPathUnderTheRoot) {
    UseOlderLayout();
    const DataLocator locator = FileLocator(RootSlash() + "Cache/Media/take.wav", 1000, June15());
    EXPECT_EQ(Written(locator), TextWithPath("..Cache/Media/take.wav", "1000"));

    // Read back under another root, the path follows the root.
    const std::string text = Written(locator);
    CCacheServices::SetCacheRoot(CVsmFileLocator("/moved/cache"));
    ReadBack back;
    ReadText(text, back);
    ASSERT_EQ(back.result, 0);
    EXPECT_STREQ(back.locator.path.GetPath(), "/moved/cache/Cache/Media/take.wav");
    EXPECT_EQ(back.locator.size, 1000);
    EXPECT_EQ(back.locator.medium, 0);
    // The year counts from 1900 and the month from 0. The last three fields come back as 0 and are
    // not worked out from the date: the true day of the year would be 165.
    const std::tm& time = back.locator.modificationTime;
    EXPECT_EQ(std::make_tuple(time.tm_year, time.tm_mon, time.tm_mday, time.tm_hour, time.tm_min,
                              time.tm_sec, time.tm_wday, time.tm_yday, time.tm_isdst),
              std::make_tuple(103, 5, 15, 14, 30, 5, 0, 0, 0));

    // Under a root too long to hold it, the path is refused rather than cut.
    const std::string longRoot = "/" + std::string(CVsmFileLocator::kCapacity - 20, 'r');
    // The root is kCapacity - 19 characters long and fits by itself. A slash and the 20 characters
    // of Cache/Media/take.wav bring the path to kCapacity + 2.
    CCacheServices::SetCacheRoot(CVsmFileLocator(longRoot.c_str()));
    ReadBack tooLong;
    ReadText(text, tooLong);
    EXPECT_EQ(tooLong.result, VSM_E_FILE_NAME);
}

TEST_F(LocatorFiles, PathsElsewhereAndMemoryMediaRoundTrip) {
    UseOlderLayout();
    // These absolute paths have to come back character for character. The third starts with the
    // root's characters but lies in a sibling folder, so a prefix test that left out the slash
    // would take it for a path under the root.
    const struct {
        const char* what;
        std::string path;
    } elsewhere[] = {
        {"outside the root", "/data/take.wav"},
        {"in the root but not in Cache/", RootSlash() + "Other/take.wav"},
        {"a name beginning like the root", Root() + "x/Cache/take.wav"},
    };
    for (const auto& c : elsewhere) {
        ReadBack back;
        ReadText(Written(FileLocator(c.path, 5, June15())), back);
        ASSERT_EQ(back.result, 0) << c.what;
        EXPECT_EQ(std::string(back.locator.path.GetPath()), c.path) << c.what;
    }

    // With its terminator this is 15 bytes. The line ends and the NUL in the middle would be
    // changed or cut by a text-mode stream or a string copy, which is why the result is compared
    // with memcmp.
    const char bytes[] = "line\none\r\n\0two";
    DataLocator memory;
    memory.medium = 1;
    memory.data = const_cast<char*>(bytes);
    memory.size = sizeof bytes;
    memory.modificationTime = June15();
    const std::string text = Written(memory);
    // Taking the data bytes off the end leaves the head, with RAMFILE in the place of the path.
    // The bytes start directly after -2228259, with no line end between.
    EXPECT_EQ(text.substr(0, text.size() - sizeof bytes),
              "Storage Medium: 1\nLast Modification Date: 6751503\nLast Modification Time: "
              "925189\nRAMFILE\nData Size: " +
                  std::to_string(sizeof bytes) + "\n-2228259");
    ReadBack back;
    ReadText(text, back);
    ASSERT_EQ(back.result, 0);
    EXPECT_EQ(back.locator.medium, 1);
    EXPECT_STREQ(back.locator.path.GetPath(), "");
    ASSERT_EQ(back.locator.size, int32_t(sizeof bytes));
    ASSERT_NE(back.locator.data, nullptr);
    EXPECT_EQ(std::memcmp(back.locator.data, bytes, sizeof bytes), 0);

    // A size without data writes no bytes, and such a file cannot be read back.
    memory.data = nullptr;
    ReadBack cut;
    ReadText(Written(memory), cut);
    EXPECT_EQ(cut.result, VSM_E_LOCATOR_FORMAT);
    EXPECT_EQ(cut.locator.data, nullptr);
}

TEST_F(LocatorFiles, MalformedTextsAreRefusedBeforeAnythingIsAllocated) {
    UseOlderLayout();
    const std::string memoryHead =
        "Storage Medium: 1\nLast Modification Date: 6751503\nLast Modification Time: 925189\n"
        "RAMFILE\nData Size: ";
    // A null path is not checked. The filler labels have the lengths of the real ones, 16, 24, 24
    // and 11 characters, because the reader steps over labels by length. The four bytes abcd bound
    // the memory sizes: 4 is accepted, 5 and 2147483647 are refused. The same huge size passes for
    // file media, where it promises no bytes in the stream.
    const struct {
        const char* what;
        std::string text;
        int32_t result;
        const char* path;
    } cases[] = {
        {"path of 255 characters", TextWithPath("/" + std::string(254, 'p')), 0, nullptr},
        {"path of 256 characters", TextWithPath("/" + std::string(255, 'p')), VSM_E_LOCATOR_FORMAT,
         nullptr},
        {"a carriage return ends the path", TextWithPath("/a/b.wav\r"), 0, "/a/b.wav"},
        {"labels are skipped, not compared",
         "XXXXXXXXXXXXXXXX0\nYYYYYYYYYYYYYYYYYYYYYYYY6751503\nZZZZZZZZZZZZZZZZZZZZZZZZ925189\n/a\n"
         "WWWWWWWWWWW0\n-2228259",
         0, "/a"},
        {"no number", TextWithPath("/a", "x"), VSM_E_LOCATOR_FORMAT, nullptr},
        {"negative size", TextWithPath("/a", "-1"), VSM_E_LOCATOR_FORMAT, nullptr},
        {"cut before the path's end",
         "Storage Medium: 0\nLast Modification Date: 1\n"
         "Last Modification Time: 1\n/a/b",
         VSM_E_LOCATOR_FORMAT, nullptr},
        {"memory size beyond the bytes", memoryHead + "5\n-2228259abcd", VSM_E_LOCATOR_FORMAT,
         nullptr},
        {"memory size of 2 GiB less one", memoryHead + "2147483647\n-2228259abcd",
         VSM_E_LOCATOR_FORMAT, nullptr},
        {"memory size exactly the bytes", memoryHead + "4\n-2228259abcd", 0, ""},
        {"file media's size is no data", TextWithPath("/a", "2147483647"), 0, "/a"},
    };
    for (const auto& c : cases) {
        ReadBack back;
        ReadText(c.text, back);
        EXPECT_EQ(back.result, c.result) << c.what;
        if (c.path) {
            EXPECT_STREQ(back.locator.path.GetPath(), c.path) << c.what;
        }
    }
}

TEST_F(LocatorFiles, FilesAreFoundByIdTimeAndState) {
    UseOlderLayout();
    const std::string media = MediaFile();
    const DataLocator locator = FileLocator(media, 5, June15());
    EXPECT_EQ(CCacheServices::WriteLocatorFile(kRenderingId, June15(), locator, 1, false), 0);
    EXPECT_TRUE(CCacheServices::HasLocator(kRenderingId, June15(), 1));
    EXPECT_FALSE(CCacheServices::HasLocator(kRenderingId, June15(), 2));
    ReadBack back;
    back.result = CCacheServices::ReadLocatorFile(kRenderingId, June15(), &back.locator, 1);
    ASSERT_EQ(back.result, 0);
    EXPECT_EQ(std::string(back.locator.path.GetPath()), media);

    // Another day of the same hour has the same older name, but is not this file.
    std::tm first = June15();
    first.tm_mday = 1;
    DataLocator other;
    // The file name matches, so the two can only be told apart by the date inside the file:
    // 6751503 is stored, and the first of June would be 6751489.
    EXPECT_EQ(CCacheServices::ReadLocatorFile(kRenderingId, first, &other, 1),
              VSM_E_LOCATOR_NOT_FOUND);
    EXPECT_FALSE(CCacheServices::HasLocator(kRenderingId, first, 1));

    // The older layout deletes nothing; a locator whose media went reads as gone.
    EXPECT_EQ(CCacheServices::DeleteLocatorFile(kRenderingId, June15(), 1, false), 0);
    EXPECT_TRUE(CCacheServices::HasLocator(kRenderingId, June15(), 1));
    std::remove(media.c_str());
    // The results are kept apart: not found when no locator matches, media gone when the locator
    // is there but its media is not, and media missing below when a write names media that does
    // not exist.
    EXPECT_EQ(CCacheServices::ReadLocatorFile(kRenderingId, June15(), &other, 1),
              VSM_E_LOCATOR_MEDIA_GONE);
    EXPECT_FALSE(CCacheServices::HasLocator(kRenderingId, June15(), 1));

    EXPECT_EQ(CCacheServices::WriteLocatorFile(kRenderingId, June15(), locator, 1, false),
              VSM_E_LOCATOR_MEDIA_MISSING);
    // This path names no existing media either, yet the write reports the name error, which
    // therefore takes precedence.
    const DataLocator cut = FileLocator(RootSlash() + std::string(300, 'x'), 5, June15());
    EXPECT_EQ(CCacheServices::WriteLocatorFile(kRenderingId, June15(), cut, 1, false),
              VSM_E_FILE_NAME);
}

TEST_F(LocatorFiles, TheNewerLayoutMakesItsFoldersAndKeepsMemoryMediaApart) {
    UseNewerLayout();
    const std::string folder = Root() + "/Cache/Local Renderings/Rendering Locators";
    EXPECT_FALSE(IsFolderAt(folder));
    const char bytes[] = "pcm";
    DataLocator memory;
    memory.medium = 1;
    memory.data = const_cast<char*>(bytes);
    // Three bytes leave out the literal's terminator, so the data read back has no NUL and must be
    // compared by length.
    memory.size = 3;
    memory.modificationTime = June15();
    ASSERT_EQ(CCacheServices::WriteLocatorFile(kRenderingId, June15(), memory, 1, true), 0);
    EXPECT_TRUE(IsFolderAt(folder)) << "made on demand";
    EXPECT_TRUE(CCacheServices::PathExists(folder + "/3f2a1b00_12ab3c_664e16d_Post"))
        << "the memory media's file has the older stamp and _Post in every state";

    DataLocator out;
    // For state 1 this looks for the name ending in 3eec82ed_Pre, so it does not see the post
    // locator's file.
    EXPECT_EQ(CCacheServices::ReadLocatorFile(kRenderingId, June15(), &out, 1),
              VSM_E_LOCATOR_NOT_FOUND);
    ReadBack back;
    back.result = CCacheServices::ReadPostLocatorFile(kRenderingId, June15(), &back.locator);
    ASSERT_EQ(back.result, 0);
    EXPECT_EQ(std::string(static_cast<const char*>(back.locator.data), 3), "pcm");

    // With the flag false the same locator goes to the ordinary name ending in 3eec82ed_Post,
    // beside the one ending in 664e16d_Post. The next deletes remove only the ordinary file, which
    // is why the final delete, with the flag true, still finds its own.
    ASSERT_EQ(CCacheServices::WriteLocatorFile(kRenderingId, June15(), memory, 2, false), 0);
    EXPECT_TRUE(CCacheServices::HasLocator(kRenderingId, June15(), 2));
    EXPECT_EQ(CCacheServices::DeleteLocatorFile(kRenderingId, June15(), 2, false), 0);
    EXPECT_FALSE(CCacheServices::HasLocator(kRenderingId, June15(), 2));
    EXPECT_EQ(CCacheServices::DeleteLocatorFile(kRenderingId, June15(), 2, false),
              VSM_E_LOCATOR_NOT_FOUND);
    EXPECT_EQ(CCacheServices::DeleteLocatorFile(kRenderingId, June15(), 1, true), 0);
    EXPECT_EQ(CCacheServices::ReadPostLocatorFile(kRenderingId, June15(), &out),
              VSM_E_LOCATOR_NOT_FOUND);
}
