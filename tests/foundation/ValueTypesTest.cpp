#include "foundation/FixedText.h"
#include "foundation/Memory.h"
#include "foundation/VsmFileLocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Take(char* text) {
    CVsmAllocHolder holder(text);
    EXPECT_NE(text, nullptr);
    return text ? std::string(text) : std::string();
}

} // namespace

TEST(FixedText, CutsToCapacityWithoutSplittingUtf8) {
    struct Case {
        std::string text;
        size_t capacity;
        std::string stored;
        bool whole;
    };
    const std::string umlaut = "\xC3\xBC";                // two bytes
    const std::string euro = "\xE2\x82\xAC";              // three bytes
    const std::string latin1 = "abc\xFC\xFC\xFC\xFC\xFC"; // not UTF-8
    const Case cases[] = {
        {"", 8, "", true},
        {"1234567", 8, "1234567", true},
        {"12345678", 8, "1234567", false},
        {"123456" + umlaut, 8, "123456", false},
        {"12345" + umlaut, 8, "12345" + umlaut, true},
        {"1234" + euro + "x", 8, "1234" + euro, false},
        {"12345" + euro, 8, "12345", false},
        {latin1, 6, "abc\xFC\xFC", false},
        {"\x80\x80\x80\x80\x80\x80\x80\x80", 6, "\x80\x80\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char field[16];
        std::memset(field, 'Z', sizeof field);
        EXPECT_EQ(vsm::fixedtext::Store(field, c.capacity, c.text.c_str()), c.whole);
        EXPECT_EQ(std::string(field), c.stored);
    }
    char field[4] = "abc";
    EXPECT_TRUE(vsm::fixedtext::Store(field, sizeof field, nullptr));
    EXPECT_STREQ(field, "");
}

TEST(FileLocator, StoresClearsAndCutsPaths) {
    CVsmFileLocator locator("/home/ann/song.wav");
    EXPECT_STREQ(locator.GetPath(), "/home/ann/song.wav");
    EXPECT_EQ(Take(locator.GetPathCopy()), "/home/ann/song.wav");
    EXPECT_FALSE(locator.IsCut());

    EXPECT_TRUE(locator.SetPath(nullptr));
    EXPECT_TRUE(locator.IsEmpty());
    EXPECT_TRUE(locator.SetPath("x"));
    EXPECT_TRUE(locator.SetPath(""));
    EXPECT_EQ(Take(locator.GetPathCopy()), "");

    const std::string longPath = "/" + std::string(299, 'p');
    EXPECT_TRUE(locator.SetPath(longPath.c_str()));
    EXPECT_EQ(Take(locator.GetPathCopy()), longPath.substr(0, 255));
    EXPECT_TRUE(locator.IsCut()) << "a cut path must not be taken for the whole";

    const CVsmFileLocator copy(locator);
    EXPECT_STREQ(copy.GetPath(), locator.GetPath());
    EXPECT_TRUE(copy.IsCut());
    CVsmFileLocator assigned("/short");
    assigned = copy;
    EXPECT_TRUE(assigned.IsCut());
    assigned = CVsmFileLocator();
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_FALSE(assigned.IsCut());
    assigned = assigned;
    EXPECT_TRUE(CVsmFileLocator(CVsmFileLocator()).IsEmpty());
}
