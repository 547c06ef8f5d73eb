// Web pages open only as http or https, cut at a line break, with the visit
// counted only for an address with a query; web link files are read without
// being changed.
#include "shell/WebPages.h"

#include "foundation/Preferences.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using vsm::shell::CWebLinkRecord;
using vsm::shell::WebPageOpener;

class WebPages : public ::testing::Test {
protected:
    void SetUp() override {
        GetPreferences()->DeleteValue(vsm::shell::kVisitSection, vsm::shell::kVisitKey);
    }

    std::optional<std::string> Open(const std::string& url, bool count) {
        return m_opener.Open(url, count);
    }

    std::vector<std::string> m_opened;
    // The second function holds a pointer to this fixture and fills m_opened, which is declared
    // first so that it exists before the opener and outlives it.
    WebPageOpener m_opener{[] { return GetPreferences(); },
                           [this](const std::string& url) {
                               m_opened.push_back(url);
                               return true;
                           }};
};

TEST_F(WebPages, AddressRules) {
    const struct {
        const char* what;
        const char* url;
        bool count;
        std::optional<std::string> opened;
    } cases[] = {
        {"cut before CR of CR LF", "https://a.example/p\r\nx", false, "https://a.example/p"},
        {"cut before a lone LF", "https://a.example/p\nx", false, "https://a.example/p"},
        {"cut before LF preceding CR", "https://a.example/p\n\rx", false, "https://a.example/p"},
        {"no query never counted", "https://a.example/p", true, "https://a.example/p"},
        {"not counted unless asked", "https://a.example/p?s=1", false, "https://a.example/p?s=1"},
        {"file address refused", "file:///etc/passwd", false, std::nullopt},
        {"program scheme refused", "javascript:alert(1)", false, std::nullopt},
        {"empty refused", "", false, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // The list belongs to the fixture and would otherwise carry addresses over from the row
        // before, making the count below wrong.
        m_opened.clear();
        EXPECT_EQ(Open(entry.url, entry.count), entry.opened);
        // The returned address alone does not show that the opener ran; a refused address must not
        // reach it at all.
        EXPECT_EQ(m_opened.size(), entry.opened ? 1u : 0u);
    }
    // None of them touched the counter.
    EXPECT_EQ(GetPreferences()->GetLong(vsm::shell::kVisitSection, vsm::shell::kVisitKey, -7), -7);
}

TEST_F(WebPages, CountedVisitsNumberFromOne) {
    EXPECT_EQ(Open("https://a.example/d?id=4", true), "https://a.example/d?id=4&Mn=1");
    // The preferences hold the number for the next visit, not the last one used: the first visit
    // sends Mn=1 and leaves 2, which the second visit then sends.
    EXPECT_EQ(GetPreferences()->GetLong(vsm::shell::kVisitSection, vsm::shell::kVisitKey, 0), 2);
    EXPECT_EQ(Open("https://a.example/d?id=4", true), "https://a.example/d?id=4&Mn=2");
}

TEST_F(WebPages, AFailedOpenerIsReported) {
    WebPageOpener failing([] { return GetPreferences(); },
                          [](const std::string&) { return false; });
    // The address itself is valid, so the empty result can only come from the opener returning
    // false.
    EXPECT_FALSE(failing.Open("https://a.example/", false).has_value());
}

// A page the server pushes: the user is asked about exactly the address that
// would open, and never about one that cannot open.
TEST_F(WebPages, PushedPagesAskAboutWhatOpens) {
    // The text is cut at the first line break before anything is asked. In the last row that break
    // comes first, so an empty address is left and the user is not asked, although a valid one
    // follows.
    const struct {
        const char* what;
        const char* url;
        bool agree;
        std::vector<std::string> asked;
        std::optional<std::string> opened;
    } cases[] = {
        {"agreed", "https://a.example/p", true, {"https://a.example/p"}, "https://a.example/p"},
        {"declined", "https://a.example/p", false, {"https://a.example/p"}, std::nullopt},
        {"second line not shown",
         "https://a.example/p\r\nhttps://b.example/",
         true,
         {"https://a.example/p"},
         "https://a.example/p"},
        {"file address not offered", "file:///etc/passwd", true, {}, std::nullopt},
        {"address behind a line break not offered",
         "\nhttps://a.example/p",
         true,
         {},
         std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        m_opened.clear();
        std::vector<std::string> asked;
        EXPECT_EQ(m_opener.Open(entry.url, false,
                                [&](const std::string& address) {
                                    asked.push_back(address);
                                    return entry.agree;
                                }),
                  entry.opened);
        // Checks the number of questions as well as their text: one for an address that can open,
        // none for one that cannot, even where the row would agree.
        EXPECT_EQ(asked, entry.asked);
        EXPECT_EQ(m_opened.size(), entry.opened ? 1u : 0u);
    }
}

TEST(WebLinkRecord, ParsesTaggedLines) {
    CWebLinkRecord record;
    // The lines end in CR, CR LF and LF in turn, and blanks around "=" or between attributes vary,
    // so all of these must parse alike. The "other" tag must leave the record as it is, and
    // "&amp;" in the location is turned back into "&".
    record.Parse("<section name=\"navigate\">\r"
                 "<entry name = \"session\" value=\"42\">\r\n"
                 "<entry name=\"user\" value=\"ann smith\">\n"
                 "<entry name=\"password\"   value=\"se cret\">\n"
                 "<entry name=\"location\" value=\"https://a.example/?a=1&amp;b=2\">\n"
                 "<entry name=\"user\" value=\"bob\">\n"
                 "<other name=\"x\" value=\"y\">\n"
                 "<entry name=\"delete\" value=\"Yes\">");
    EXPECT_EQ(record.action, "navigate");
    EXPECT_EQ(record.sessionNumber, 42);
    EXPECT_EQ(record.user, "bob") << "a later line replaces an earlier one";
    EXPECT_EQ(record.password, "se cret") << "blanks inside a value stay";
    EXPECT_EQ(record.location, "https://a.example/?a=1&b=2");
    EXPECT_EQ(record.deleteFile, "Yes") << "the last line has no line break";
}

TEST(WebLinkRecord, MissingSessionStaysMinusOneAndLongLinesCount) {
    CWebLinkRecord record;
    const std::string longUser(1000, 'u');
    record.Parse("<section name=\"logoff\">\n<entry name=\"user\" value=\"" + longUser + "\">\n");
    EXPECT_EQ(record.action, "logoff");
    // Tells a file without a session entry apart from one that names a session number such as 0.
    EXPECT_EQ(record.sessionNumber, -1);
    EXPECT_EQ(record.user, longUser);
}

// The whole file counts: a line past its first 32 KiB, a NUL that ends only
// its own line's text.
TEST(WebLinkRecord, ReadTakesLinesPastTheFirst32KiB) {
    vsm::test::TempFolder folder;
    const std::string path = folder.file("link.vml");
    // 40000 characters are more than 32 KiB (32768 bytes), so the user and session lines both
    // start beyond that mark.
    const std::string filler = "<!-- " + std::string(40000, 'x') + " -->\n";
    using namespace std::string_literals;
    // The s suffix makes the joined literals a std::string that keeps the NUL; as a plain C string
    // the text would end there and the session line would never reach the file.
    vsm::test::writeFile(path, "<section name=\"navigate\">\n" + filler +
                                   "<entry name=\"user\" value=\"ann\">\0\"junk\"\n"
                                   "<entry name=\"session\" value=\"42\">\r"s);
    CWebLinkRecord record;
    ASSERT_TRUE(record.Read(path));
    EXPECT_EQ(record.action, "navigate");
    EXPECT_EQ(record.user, "ann") << "the NUL ends the line's text";
    EXPECT_EQ(record.sessionNumber, 42) << "a line beyond 32 KiB is read";
}

TEST(WebLinkRecord, ReadLeavesTheFileAsItWas) {
    vsm::test::TempFolder folder;
    const std::string path = folder.file("link.vml");
    // Only CR ends the lines here, so a reader that put its own line breaks or NULs into the file
    // would show up in the comparison below.
    const std::string text = "<section name=\"navigate\">\r<entry name=\"session\" value=\"7\">\r";
    vsm::test::writeFile(path, text);
    CWebLinkRecord record;
    ASSERT_TRUE(record.Read(path));
    EXPECT_EQ(record.sessionNumber, 7);
    EXPECT_EQ(vsm::test::readFile(path), text);
    // A file that cannot be read is reported by the return value, even on a record already filled
    // by an earlier read.
    EXPECT_FALSE(record.Read(folder.file("missing")));
}

} // namespace
