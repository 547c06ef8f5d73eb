// Texts from outside as the windows show them: acting characters become
// visible marks, names in menus keep their "&", message boxes show plain
// running text with no markup and no link.
#include "platform/ui/ShownText.h"
#include "platform/ui/QtUiService.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/QtTestApplication.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace pui = vsm::platform::ui;

// The replacement character U+FFFD in UTF-8. As a macro it joins the literals around it, and the
// separate literals keep a following letter such as "b" from being read as part of the hex escape.
#define MARK "\xEF\xBF\xBD"
// The line separator U+2028, which breaks a row without being a newline.
#define SEPARATOR "\xE2\x80\xA8"

struct ShownCase {
    const char* what;
    std::string text;
    std::string name;  // as one row
    std::string lines; // over several lines
};

TEST(ShownText, ActingCharactersBecomeMarksAndLinesEndOnlyWhereAllowed) {
    // The two results differ only in the row on line ends. As a name, each CR and LF becomes its
    // own mark, so "\r\n" gives two; as lines, "\r\n" and "\n" stay and only the lone "\r" at the
    // end is marked.
    const ShownCase cases[] = {
        {"plain text and accents stay", "Caf\xC3\xA9 <b>&amp;</b>", "Caf\xC3\xA9 <b>&amp;</b>",
         "Caf\xC3\xA9 <b>&amp;</b>"},
        {"terminal controls", "a\tb\x1b[2Jc\x7f", "a" MARK "b" MARK "[2Jc" MARK,
         "a" MARK "b" MARK "[2Jc" MARK},
        {"8-bit controls, NEL among them", "a\xC2\x85z\xC2\x9F", "a" MARK "z" MARK,
         "a" MARK "z" MARK},
        {"a right-to-left override reorders the rest of a row", "evil\xE2\x80\xAEtxt.exe",
         "evil" MARK "txt.exe", "evil" MARK "txt.exe"},
        {"embeddings, pop, isolates and marks",
         "\xE2\x80\xAA\xE2\x80\xAC\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C",
         MARK MARK MARK MARK MARK MARK, MARK MARK MARK MARK MARK MARK},
        {"line and paragraph separators split a row", "ann" SEPARATOR "bob\xE2\x80\xA9",
         "ann" MARK "bob" MARK, "ann" MARK "bob" MARK},
        {"line ends", "one\r\ntwo\nthree\r", "one" MARK MARK "two" MARK "three" MARK,
         "one\r\ntwo\nthree" MARK},
        {"neighbours of the marks stay", "\xE2\x80\x94\xE2\x80\xB0\xD8\xA7",
         "\xE2\x80\x94\xE2\x80\xB0\xD8\xA7", "\xE2\x80\x94\xE2\x80\xB0\xD8\xA7"},
        {"a cut sequence at the end", "x\xE2\x80", "x\xE2\x80", "x\xE2\x80"},
        {"characters that show nothing cannot hide in a name",
         "ann\xE2\x80\x8B|\xE2\x81\xA0|\xEF\xBB\xBF|\xC2\xAD|\xE3\x85\xA4|\xE1\x85\x9F|"
         "\xE1\x85\xA0|\xE1\xA0\x8E|\xE2\x81\xA4|\xEF\xBE\xA0",
         "ann" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK
         "|" MARK,
         "ann" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK "|" MARK
         "|" MARK},
        {"their visible neighbours stay",
         "\xC2\xAE\xE2\x80\x8A\xE2\x81\xA5\xEF\xBB\xBE\xE3\x85\xA5",
         "\xC2\xAE\xE2\x80\x8A\xE2\x81\xA5\xEF\xBB\xBE\xE3\x85\xA5",
         "\xC2\xAE\xE2\x80\x8A\xE2\x81\xA5\xEF\xBB\xBE\xE3\x85\xA5"},
    };
    // Every text goes through both functions, so a character handled in one and forgotten in the
    // other is noticed.
    for (const ShownCase& c : cases) {
        EXPECT_EQ(pui::ShownName(c.text), c.name) << c.what;
        EXPECT_EQ(pui::ShownLines(c.text), c.lines) << c.what;
    }
}

TEST(ShownText, LongNamesEndInAnEllipsis) {
    // Exactly 64 characters still fit. One more cuts the name to 63 and an ellipsis, which makes
    // 64 again.
    const std::string a64(64, 'a');
    const std::string e300 = [] {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "\xC3\xA9";
        return text;
    }();
    // Each é takes two bytes, so this expected text shows that the limit counts characters and
    // that no character is cut in half.
    std::string e63;
    for (int i = 0; i < 63; ++i)
        e63 += "\xC3\xA9";
    // In the last row the newline becomes a mark first and then counts as one character: 3 + 1 +
    // 59 = 63 before the ellipsis.
    const std::pair<std::string, std::string> cases[] = {
        {"short", "short"},
        {a64, a64},
        {a64 + "b", std::string(63, 'a') + "\xE2\x80\xA6"},
        {std::string(300, 'x'), std::string(63, 'x') + "\xE2\x80\xA6"},
        {e300, e63 + "\xE2\x80\xA6"},
        {"ann\n" + std::string(100, 'z'), "ann" MARK + std::string(59, 'z') + "\xE2\x80\xA6"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(pui::ElidedName(name), shown) << name;
    // The name is shortened before its ampersands are doubled: 70 become 63, and 63 * 2 = 126.
    // Cutting after the doubling could split a pair and leave a single "&", which a menu takes as
    // a shortcut mark.
    EXPECT_EQ(pui::MenuText(std::string(70, '&')), QString(126, '&') + QChar(0x2026));
}

TEST(ShownText, LongWordsGetBreakOpportunities) {
    // A zero-width space goes in after every 60 characters of a word: 130 gives 60, 60 and 10.
    const std::string word(130, 'w');
    EXPECT_EQ(pui::WithWordBreaks("short words stay " + word),
              "short words stay " + std::string(60, 'w') + "\xE2\x80\x8B" + std::string(60, 'w') +
                  "\xE2\x80\x8B" + std::string(10, 'w'));
    // The count starts afresh at a blank, and a word of exactly 60 needs no break.
    EXPECT_EQ(pui::WithWordBreaks(std::string(60, 'x') + " " + std::string(60, 'y')),
              std::string(60, 'x') + " " + std::string(60, 'y'));
}

TEST(ShownText, MenuTextsShowEveryAmpersand) {
    EXPECT_EQ(pui::MenuText("Drums & Bass"), "Drums && Bass");
    // Each ampersand is doubled by itself, so two become four, and the newline turns into a mark
    // as in other names.
    EXPECT_EQ(pui::MenuText("&&x\n"), "&&&&x" MARK);
}

TEST(ShownText, RunningTextJoinsTheLinesOfAParagraph) {
    // A single line end becomes one blank, also where a blank already stood before it, while
    // double blanks within a line stay. Several empty lines shrink to one paragraph gap, and those
    // at the start and end vanish. "12 items left" is no list item, as its number lacks the dot or
    // bracket, so it joins the line above.
    const std::pair<std::string, std::string> cases[] = {
        {"one line", "one line"},
        {"You are creating an empty session.  It contains no data but will be visible to any "
         "users \nwith permissions.  The session will not have an associated audio application "
         "until \nyou or another user posts to it.",
         "You are creating an empty session.  It contains no data but will be visible to any "
         "users with permissions.  The session will not have an associated audio application "
         "until you or another user posts to it."},
        {"first\r\nsecond\r\n\r\nkey", "first second\n\nkey"},
        {"\n\nlead\n  indented continuation\n\n\n\nlast  \n\n",
         "lead indented continuation\n\nlast"},
        {"  kept indent\nnext", "  kept indent next"},
        // A list laid out line by line keeps an item a line; its items still
        // join their own continuation lines.
        {"Maintenance:\n- Mon\n- Tue from\n6 to 8\n* Wed\n1. one\n2) two\n12 items left",
         "Maintenance:\n- Mon\n- Tue from 6 to 8\n* Wed\n1. one\n2) two 12 items left"},
        {"", ""},
    };
    for (const auto& [text, running] : cases)
        EXPECT_EQ(pui::RunningText(text), running) << text;
}

// The box of the Qt service, as the user sees it.
struct ShownBox {
    // The defaults are the values the tests reject: if no box was ever looked at, the format and
    // link checks fail instead of passing unseen.
    Qt::TextFormat format = Qt::AutoText;
    std::string text;
    std::string caption;
    bool linksOpen = true;
    int width = 0;
};

// Opens a box through show and returns a copy of what it displayed. The copy is needed because the
// box is closed before show returns; the callback is arranged first for the same reason.
template <typename Show> ShownBox ShowBox(Show show, const std::string& screenshot) {
    ShownBox shown;
    vsm::test::WhenModal([&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        ASSERT_NE(box, nullptr);
        shown.format = box->textFormat();
        shown.text = box->text().toStdString();
        shown.caption = box->windowTitle().toStdString();
        shown.width = box->width();
        // The message box keeps its text in a label of its own, found here by comparing texts.
        // Links count as open if that label reacts to them by mouse or by keyboard.
        for (QLabel* label : box->findChildren<QLabel*>())
            if (label->text() == box->text())
                shown.linksOpen =
                    (label->textInteractionFlags() &
                     (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard)) != 0;
        EXPECT_TRUE(vsm::test::SaveScreenshot(*box, screenshot));
        // Any button will do to close the box, as the answer is not looked at.
        box->buttons().front()->click();
    });
    show();
    return shown;
}

TEST(QtUiService, BoxesShowOutsideTextAsPlainRunningText) {
    pui::QtUiService service;
    const std::string hostile = "<b>Welcome</b> <a href=\"file:///etc/passwd\">here</a>\n"
                                "from \xE2\x80\xAEnimda\n\nSecond paragraph.";
    // The tags stay as typed, the single line end becomes a blank, the override becomes a mark and
    // the empty line still parts the paragraphs.
    const std::string expected = "<b>Welcome</b> <a href=\"file:///etc/passwd\">here</a> from " MARK
                                 "nimda\n\nSecond paragraph.";
    const ShownBox told =
        ShowBox([&] { service.Tell(hostile, "<i>Server</i>\xE2\x80\xAE", pui::BoxIcon::None); },
                "server-message-box");
    EXPECT_EQ(told.format, Qt::PlainText);
    EXPECT_EQ(told.text, expected);
    // The caption gets the same marks as the text and keeps its tags as plain characters.
    EXPECT_EQ(told.caption, "<i>Server</i>" MARK);
    EXPECT_FALSE(told.linksOpen);

    const ShownBox asked =
        ShowBox([&] { service.Ask(hostile, "", pui::BoxChoice::OkCancel, pui::BoxIcon::Question); },
                "server-question-box");
    EXPECT_EQ(asked.format, Qt::PlainText);
    EXPECT_EQ(asked.text, expected);
    EXPECT_FALSE(asked.linksOpen);

    // A system text written with hard line breaks wraps to the box.
    const ShownBox wrapped = ShowBox(
        [&] {
            service.Tell("You are creating an empty session.  It contains no data but will be "
                         "visible to any users \nwith permissions.  The session will not have an "
                         "associated audio application until \nyou or another user posts to it.",
                         "", pui::BoxIcon::Exclamation);
        },
        "message-box-running-text");
    EXPECT_EQ(wrapped.text.find('\n'), std::string::npos);

    // A 300-character name wraps inside the box instead of being clipped.
    const ShownBox longWord = ShowBox(
        [&] {
            service.Tell("Unknown user " + std::string(300, 'n') + ".", "", pui::BoxIcon::None);
        },
        "message-box-long-word");
    // The word is far longer than 60 characters, so it must carry zero-width spaces, which let the
    // label wrap it and keep the box narrow.
    EXPECT_NE(longWord.text.find("\xE2\x80\x8B"), std::string::npos);
    EXPECT_LT(longWord.width, 800);
}

// Return takes the box's default button: No where the question would give
// something up, Yes otherwise.
TEST(QtUiService, ReturnTakesTheDefaultAnswer) {
    pui::QtUiService service;
    for (const auto& [choice, expected] :
         {std::pair{pui::BoxChoice::YesNoDefaultNo, pui::BoxReply::No},
          std::pair{pui::BoxChoice::YesNo, pui::BoxReply::Yes}}) {
        // Arranged anew on each round, since each question opens its own box. The key goes to the
        // box and not to a chosen button, so its default button has to take it.
        vsm::test::WhenModal([](QWidget& window) { QTest::keyClick(&window, Qt::Key_Return); });
        EXPECT_EQ(service.Ask("Are you sure?", "Sure?", choice, pui::BoxIcon::Question), expected);
    }
}

} // namespace
