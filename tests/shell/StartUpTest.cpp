// The start's decisions without windows: what a second start hands to the
// running copy, the years the server accepts, the first activity a line
// asks for, and the saved window rectangles.
#include "shell/StartUp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using vsm::shell::ChooseFirstActivity;
using vsm::shell::FirstActivity;
using vsm::shell::WindowRect;

// Turns short word lists into parsed command lines and checks what the start decides from them:
// the block handed to a running copy and the first activity. This helper puts a program name in
// front, where a real command line has it, and takes the words by value so that the table's row
// stays unchanged. The year and window tests need no command line; they pass numbers, text and
// rectangles straight to the functions under test.
CCommandLineInfoEx Line(std::vector<std::string> words) {
    words.insert(words.begin(), "VesmarControl");
    return CCommandLineInfoEx::Parse(words);
}

// Paths are handed over with a closing NUL counted among the bytes, so the tests ask for it here;
// a std::string's own range leaves it out.
std::vector<uint8_t> Bytes(const std::string& text, bool withNul) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (withNul)
        bytes.push_back(0);
    return bytes;
}

TEST(HandOver, BlockFollowsTheLine) {
    // The window number travels as four bytes, highest first: 1234 is 4 * 256 + 210, hence 00 00
    // 04 D2. When a line has both a window and a path, only the window is handed over. A relative
    // path is made absolute against this process's folder, because a running copy may have a
    // different one.
    const struct {
        const char* what;
        std::vector<std::string> words;
        std::optional<uint32_t> tag;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"host window big-endian",
         {"-umaWnd", "1234"},
         vsm::shell::VC_COPYDATA_HOST,
         {0x00, 0x00, 0x04, 0xD2}},
        {"host before a path",
         {"-umaWnd", "1234", "/tmp/t.vxn"},
         vsm::shell::VC_COPYDATA_HOST,
         {0x00, 0x00, 0x04, 0xD2}},
        {"quoted path without its quotes",
         {"\"/tmp/my ticket.vxn\""},
         vsm::shell::VC_COPYDATA_OPEN_FILE,
         Bytes("/tmp/my ticket.vxn", true)},
        {"a relative path as the start's folder names it",
         {"\"sub/t.vxn\""},
         vsm::shell::VC_COPYDATA_OPEN_FILE,
         Bytes((std::filesystem::current_path() / "sub/t.vxn").string(), true)},
        {"empty line only comes to the front", {}, std::nullopt, {}},
        {"a flag's value is no path", {"-vendorId", "x"}, std::nullopt, {}},
        {"the edition word is no path", {"VesmarDelivery"}, std::nullopt, {}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const auto block = vsm::shell::BuildHandOver(Line(entry.words));
        // Compared before the block is used: a row without a tag expects no block at all, and the
        // loop then moves on instead of reading an empty optional.
        ASSERT_EQ(block.has_value(), entry.tag.has_value());
        if (!block)
            continue;
        EXPECT_EQ(block->tag, *entry.tag);
        EXPECT_EQ(block->bytes, entry.bytes);
    }
}

// Both ends of the range 2001 to 2500 are accepted, and each is tested with its neighbour outside.
TEST(StartYear, OnlyYearsTheServerAccepts) {
    EXPECT_FALSE(vsm::shell::IsYearAccepted(2000));
    EXPECT_TRUE(vsm::shell::IsYearAccepted(2001));
    EXPECT_TRUE(vsm::shell::IsYearAccepted(2500));
    EXPECT_FALSE(vsm::shell::IsYearAccepted(2501));
}

TEST(FirstActivityChoice, FollowsTheLineTheStateFileAndModalDialogs) {
    // Passed on every call; only the row's stateFile flag says whether an interrupted delivery is
    // there, so the path must not appear in the result when that flag is false.
    const std::string state = "/state/aborted.vxn";
    // A modal dialog holds back the resume and the ticket differently: the resume falls back to
    // Connect with no path, while the ticket gives Nothing but keeps its path. The extension is
    // compared with its case, so "/tmp/a.VXN" is only stored.
    const struct {
        const char* what;
        std::vector<std::string> words;
        bool stateFile;
        bool modal;
        FirstActivity activity;
        std::string path;
    } cases[] = {
        {"empty line connects", {}, false, false, FirstActivity::Connect, ""},
        {"the library's launch line connects",
         {"-umaWnd", "1234", "-vendorId", "{x}", "-vendorVersion", "1"},
         false,
         false,
         FirstActivity::Connect,
         ""},
        {"edition word starts as empty",
         {"VesmarDelivery"},
         false,
         false,
         FirstActivity::Connect,
         ""},
        {"program word starts as empty",
         {"VesmarControl"},
         false,
         false,
         FirstActivity::Connect,
         ""},
        {"interrupted delivery resumes", {}, true, false, FirstActivity::ResumeDelivery, state},
        {"not while a dialog is up", {}, true, true, FirstActivity::Connect, ""},
        {"ticket opens",
         {"\"/tmp/a b.vxn\""},
         false,
         false,
         FirstActivity::OpenTicket,
         "/tmp/a b.vxn"},
        {"capital extension is no ticket",
         {"/tmp/a.VXN"},
         false,
         false,
         FirstActivity::StorePath,
         "/tmp/a.VXN"},
        {"ticket waits for a modal dialog",
         {"/tmp/a.vxn"},
         false,
         true,
         FirstActivity::Nothing,
         "/tmp/a.vxn"},
        {"other path is kept",
         {"/tmp/folder"},
         false,
         false,
         FirstActivity::StorePath,
         "/tmp/folder"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const auto choice =
            ChooseFirstActivity(Line(entry.words), entry.stateFile, state, entry.modal);
        EXPECT_EQ(choice.activity, entry.activity);
        EXPECT_EQ(choice.path, entry.path);
    }
}

TEST(WindowState, TextRoundTripsAndOnlyVersionThreeCounts) {
    const WindowRect rect{10, 20, 310, 220};
    EXPECT_EQ(vsm::shell::FormatWindowState(rect), "3,10,20,310,220");
    EXPECT_EQ(vsm::shell::ParseWindowState("3,10,20,310,220"), rect);
    // Semicolons separate as well as commas, and negative coordinates are valid, as on a desktop
    // that reaches left of its origin.
    EXPECT_EQ(vsm::shell::ParseWindowState("3;-5;6;7;8"), (WindowRect{-5, 6, 7, 8}));
    // A number that does not fit 32 bits is no coordinate, nor is one that
    // wraps around to a plausible one.
    for (const char* refused : {"", "2,10,20,310,220", "3,10,20", "x", "3,4294967306,20,310,220",
                                "3,10,20,99999999999999999999,220", "4294967299,10,20,310,220"}) {
        SCOPED_TRACE(refused);
        // 4294967306 is 2^32 + 10 and would become 10 if cut to 32 bits, and 4294967299 would
        // become the version 3. Both must be refused, so the range has to be checked before
        // narrowing.
        EXPECT_FALSE(vsm::shell::ParseWindowState(refused).has_value());
    }
}

// Rectangles are left, top, right, bottom. One that sticks out is moved, not shrunk: left -50 and
// right 250 are 300 wide and become 0 and 300. With a height of 910 on a desktop of 800, the
// bottom is set to 800 and the top lands at -110. For the rectangle spanning all coordinates, the
// moved left edge would fall below INT32_MIN, so it is held there and the width is not kept.
TEST(WindowState, ClampMovesOntoTheDesktopKeepingTheSize) {
    const WindowRect desktop{0, 0, 1000, 800};
    const struct {
        WindowRect in;
        WindowRect out;
    } cases[] = {
        {{-50, 10, 250, 110}, {0, 10, 300, 110}},
        {{900, 10, 1100, 110}, {800, 10, 1000, 110}},
        {{10, -30, 110, 70}, {10, 0, 110, 100}},
        {{10, 750, 110, 850}, {10, 700, 110, 800}},
        {{10, 10, 110, 110}, {10, 10, 110, 110}},
        // Taller than the desktop: the bottom wins.
        {{10, -10, 110, 900}, {10, -110, 110, 800}},
        // A saved rectangle spanning every coordinate stays within them.
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, 1000, 800}},
        {{INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}, {995, 795, 1000, 800}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(vsm::shell::ClampRectToDesktop(entry.in, desktop), entry.out);
}

} // namespace
