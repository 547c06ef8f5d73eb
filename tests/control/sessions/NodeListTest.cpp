// The node list read from the view document: the structure the server
// writes, positions and look-ups, and documents refused whole.
#include "control/sessions/ViewDocument.h"
#include "control/sessions/VsmNodeList.h"
#include "platform/ui/ShownText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// Feeds XML text to CVsmNodeList and checks the resulting nodes by position, iteration and
// look-up. The fixture installs a fixed logon name before each test body and takes it out
// afterwards, because a node's shown name depends on whether its creator is the logged-on user.
// Several tests share one view whose odd entries, such as a nested element, an unknown element and
// a repeated id, back particular expectations. Loading returns a text that is empty on success, so
// the tests assert on it before they touch a node.
std::string Logon() {
    return "ann";
}

// A view as the stand-in writes it: the folder, two folders and two
// sessions, one of them with three contributors.
constexpr char kView[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<project name="Projects" id="0" creatorName="" public="1" read="1">
  <project name="Band &amp; Co" id="101" creatorName="ann" creationDate="131329.658947" public="0"/>
  <project name="Demos" id="102" creatorName="bob" public="0">
    <contributor name="ignored"/>
  </project>
  <session name="Take 1" id="7" creatorName="ann" sampleRate="6" bitDepth="2" empty="0">
    <contributor name="ann"/>
    <contributor name="bob"/>
    <contributor name="eve"><deeper name="x"/></contributor>
  </session>
  <unknown name="x" id="9"/>
  <session name="Take 2" id="101" creatorName="bob" write="0"/>
</project>
)";

class NodeListTest : public ::testing::Test {
protected:
    NodeListTest() { SetLogonUserNameSource(Logon); }
    ~NodeListTest() override { SetLogonUserNameSource(nullptr); }
};

TEST_F(NodeListTest, ReadsTheViewInDocumentOrder) {
    CVsmNodeList list;
    ASSERT_EQ(list.LoadDocument(kView), "");
    ASSERT_NE(list.GetRoot(), nullptr);
    EXPECT_EQ(list.GetRoot()->GetName(), "Projects (Public)");
    // The two folders and two sessions count; the root, the contributors and the unknown element
    // do not. Positions run from 1 to 4, so 0 and 5 both give null.
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_EQ(list.GetAt(5), nullptr);
    EXPECT_EQ(list.GetAt(1)->GetName(), "Band & Co");
    // The part after the dot packs the time: 658947 = 10 * 65536 + 14 * 256 + 3, hence hour 10.
    EXPECT_EQ(list.GetAt(1)->GetCreationDate().tm_hour, 10);
    EXPECT_EQ(list.GetAt(2)->GetName(), "Demos (bob)");
    // The third contributor has a child element of its own, which neither hides "eve" nor adds a
    // name.
    EXPECT_EQ(list.GetAt(3)->GetContributors(), (std::vector<std::string>{"ann", "bob", "eve"}));
    EXPECT_EQ(list.GetAt(3)->GetSampleRate(), 6);
    EXPECT_FALSE(list.GetAt(4)->CanWrite());

    std::vector<std::string> names;
    // GetFirst restarts the list's own cursor and GetNext moves it, so two loops over one list
    // would disturb each other.
    for (CVsmNode* node = list.GetFirst(); node; node = list.GetNext())
        names.push_back(node->GetName());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Band & Co", "Demos (bob)", "Take 1", "Take 2 (bob)"}));
    // Asking again after the end still gives null; the cursor does not wrap round.
    EXPECT_EQ(list.GetNext(), nullptr);
}

TEST_F(NodeListTest, FindsByNameAndByTypeAndId) {
    CVsmNodeList list;
    ASSERT_EQ(list.LoadDocument(kView), "");
    // The look-up compares the shown name, suffix included, and is case-sensitive.
    EXPECT_EQ(list.FindByName("Demos (bob)"), list.GetAt(2));
    EXPECT_EQ(list.FindByName("demos (bob)"), nullptr);
    // Folder 101 and session 101 differ by type.
    EXPECT_EQ(list.IndexOf(NODE_PROJECT_FOLDER, 101), 1);
    EXPECT_EQ(list.IndexOf(NODE_SESSION, 101), 4);
    EXPECT_EQ(list.Find(NODE_SESSION, 7), list.GetAt(3));
    // Id 9 stands in the view on the unknown element, for which no node was made.
    EXPECT_EQ(list.Find(NODE_SESSION, 9), nullptr);
    // Since positions start at 1, 0 is free to mean "not in the list".
    EXPECT_EQ(list.IndexOf(nullptr), 0);

    // A node of another list with the same type and id is found by those.
    CVsmNodeList other;
    ASSERT_EQ(other.LoadDocument(kView), "");
    EXPECT_EQ(list.IndexOf(other.GetAt(3)), 3);
}

TEST_F(NodeListTest, ReadsTheFileAndClears) {
    vsm::test::TempFolder folder;
    const std::string path = folder.path() + "/view.xml";
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // opens the file.
    std::ofstream(path) << kView;
    CVsmNodeList list;
    ASSERT_EQ(list.Load(path), "");
    EXPECT_EQ(list.GetCount(), 4);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetRoot(), nullptr);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_NE(list.Load(folder.path() + "/missing.xml"), "");
}

TEST_F(NodeListTest, AnotherRootNameGivesItemsWithoutRoot) {
    CVsmNodeList list;
    // The outer element is not taken as a root node, yet its children are still read as items.
    ASSERT_EQ(list.LoadDocument("<folder><project name=\"A\" id=\"1\"/></folder>"), "");
    EXPECT_EQ(list.GetRoot(), nullptr);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(NodeListTest, RefusesBadDocumentsWhole) {
    // Well-formed XML, 21 levels deep with the root: pairing the tags is not enough to be
    // accepted.
    const std::string deep = [] {
        std::string text = "<project>";
        for (int i = 0; i < 20; ++i)
            text += "<a>";
        for (int i = 0; i < 20; ++i)
            text += "</a>";
        return text + "</project>";
    }();
    const std::string many = [] {
        std::string text = "<project>";
        for (int i = 0; i < 100001; ++i)
            text += "<session/>";
        return text + "</project>";
    }();
    const std::string longValue =
        "<project><session name=\"" + std::string(70000, 'x') + "\"/></project>";
    const char* const truncated = R"(<project name="P"><session name="S" id="1"/>)";
    const char* const entity = R"(<!DOCTYPE project [<!ENTITY a "aaaa">]><project name="&a;"/>)";
    // Some of these are broken XML, others are well formed but too deep, too long or too many, or
    // declare an entity.
    const std::string cases[] = {truncated, entity,    deep,
                                 many,      longValue, "<project/><project/>",
                                 "",        "not xml", "<project name=\"a"};
    CVsmNodeList list;
    for (const std::string& document : cases) {
        // Loading the good view first on each turn matters: the zero count below then proves that
        // the refused load emptied the list.
        ASSERT_EQ(list.LoadDocument(kView), "");
        // Only the first 60 characters go into the message, as some cases run to many thousands.
        EXPECT_NE(list.LoadDocument(document), "") << document.substr(0, 60);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.GetRoot(), nullptr);
    }
}

TEST_F(NodeListTest, ShownNamesLoseControlCharacters) {
    // Each control character becomes U+FFFD, the bytes EF BF BD. The literals are split because a
    // hex escape takes in every hex digit that follows, so "\xBD" and "b" must not touch.
    EXPECT_EQ(vsm::platform::ui::ShownName("a\tb\x1b[2Jc\x7f"), "a\xEF\xBF\xBD"
                                                                "b\xEF\xBF\xBD[2Jc\xEF\xBF\xBD");
    EXPECT_EQ(vsm::platform::ui::ShownName("Caf\xC3\xA9"), "Caf\xC3\xA9");
    // U+0085 (next line) and U+009B (the 8-bit terminal's control sequence
    // start) are control characters too; U+00A0 is not.
    EXPECT_EQ(vsm::platform::ui::ShownName("a\xC2\x85"
                                           "b\xC2\x9B"
                                           "2J\xC2\xA0"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"
              "2J\xC2\xA0");
}

} // namespace
