// The details dialogs, the texts they build and the screenshots of every
// session window with a populated list.
#include "control/sessions/windows/CreateSessionDlg.h"
#include "control/sessions/windows/DetailsText.h"
#include "control/sessions/windows/EditSessionDlg.h"
#include "control/sessions/windows/OpenSessionDlg.h"
#include "control/sessions/windows/ProjectInfoDlg.h"
#include "control/sessions/windows/ProjectNameDlg.h"
#include "control/sessions/windows/RemoveDlg.h"
#include "control/sessions/windows/SessionDetailsDlg.h"
#include "tests/control/sessions/BrowserFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

namespace pui = vsm::platform::ui;
using namespace vsm::sessions;
using vsm::test::BrowserTest;
using vsm::test::Calls;

// Reads a details field whichever widget shows it, as short fields are labels and longer ones
// plain text boxes. An unknown id is recorded as a failure and gives an empty string, so the
// caller's comparison still runs.
QString Field(QWidget* dialog, int id) {
    if (auto* label = pui::findControl<QLabel>(dialog, id))
        return label->text();
    if (auto* text = pui::findControl<QPlainTextEdit>(dialog, id))
        return text->toPlainText();
    ADD_FAILURE() << "no field " << id;
    return {};
}

// The permission words each end in a space, so the expected texts here and in the dialogs end in
// one too. The third flag alone gives "None", while with all five set "Create" appears.
TEST(DetailsText, BuildsTheShownTexts) {
    EXPECT_EQ(PermissionText(true, false, false, true, false), "Read Delete ");
    EXPECT_EQ(PermissionText(true, true, true, true, true), "Read Write Create Delete ");
    EXPECT_EQ(PermissionText(false, false, true, false, false), "None");
    // The wording for an unset value differs between the two functions, in capital and full stop,
    // and is compared exactly.
    EXPECT_EQ(DetailsSampleRateText(0), "None specified.");
    EXPECT_EQ(DetailsSampleRateText(6), "192 kHz");
    EXPECT_EQ(DetailsBitDepthText(7), "None Specified");
    EXPECT_EQ(DetailsBitDepthText(2), "24 bit");
    struct tm date {};
    // struct tm counts years from 1900 and months from 0, so 126 is 2026 and 11 is December.
    date.tm_year = 126;
    date.tm_mon = 11;
    date.tm_mday = 5;
    date.tm_hour = 9;
    date.tm_min = 7;
    EXPECT_EQ(FormatNodeDate(date), "Dec 05, 2026 09:07");
    // Months run from 0 to 11. A value outside that gives a question mark in place of the name,
    // and the rest of the date is still written.
    date.tm_mon = 15;
    EXPECT_EQ(FormatNodeDate(date), "? 05, 2026 09:07");
}

// Opens the details for one session and then moves the selection while they are open. The click on
// Info returns with the dialog still there, so the dialog is not modal and can be read beside the
// browser.
TEST_F(BrowserTest, SessionDetailsFollowTheSelection) {
    // Session 11 is asked for, so it arrives selected and Info can be clicked without choosing a
    // row.
    auto* browser = new COpenSessionDlg(m_host, 101, 11);
    browser->PopulateFromView(FolderView());
    pui::findControl<QPushButton>(browser, IDC_INFO)->click();
    CSessionDetailsDlg* details = browser->SessionDetails();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(Field(details, 1102), "Mix");
    EXPECT_EQ(Field(details, 1103), "Band");
    EXPECT_EQ(Field(details, 1105), "Tracker 5");
    // More than 4294967295, the largest value of 32 bits, so the number must be held in a wider
    // type all the way from the XML to the field.
    EXPECT_EQ(Field(details, 1107), "5000000000");
    EXPECT_EQ(Field(details, 1108), "48 kHz");
    EXPECT_EQ(Field(details, 1109), "24 bit");
    EXPECT_EQ(Field(details, 1110), "Jan 17, 2026 16:32");
    EXPECT_EQ(Field(details, 1112), "Read Write Delete ");
    // Each name ends in a line break.
    EXPECT_EQ(Field(details, 1151), "ann\nbob\n");
    EXPECT_EQ(Field(details, 1113), "Keep it loud");

    pui::findControl<QListWidget>(browser, IDC_LIST)->setCurrentRow(1);
    // The same dialog is filled again for the new row; no second one is opened.
    EXPECT_EQ(browser->SessionDetails(), details);
    EXPECT_EQ(Field(details, 1102), "Ro (bob)");
    EXPECT_EQ(Field(details, 1112), "Read Delete ");
    // The names of the session shown before must be cleared when the new one has none.
    EXPECT_EQ(Field(details, 1151), "");
    Take();
    pui::findControl<QPushButton>(details, 1174)->click();
    // The link is for the session now shown, 12, not the one the dialog was opened with. The 4
    // goes with a session; a folder's details send 3.
    EXPECT_EQ(Take(), Calls{"url 12 4"});
    delete browser;
}

// A folder selected at the root opens the other details dialog, with its own field ids.
TEST_F(BrowserTest, ProjectDetailsShowTheFolder) {
    auto* browser = new COpenSessionDlg(m_host, 0, 0);
    browser->PopulateFromView(RootView());
    pui::findControl<QListWidget>(browser, IDC_LIST)->setCurrentRow(1);
    pui::findControl<QPushButton>(browser, IDC_INFO)->click();
    ASSERT_NE(browser->ProjectDetails(), nullptr);
    QWidget* details = browser->ProjectDetails();
    EXPECT_EQ(Field(details, 1119), "Demos (bob)");
    EXPECT_EQ(Field(details, 1094), "bob");
    EXPECT_EQ(Field(details, 1122), "Jan 18, 2026 16:32");
    // A folder shows "Create" here, which the writable session Mix does not.
    EXPECT_EQ(Field(details, 1123), "Read Write Create Delete ");
    EXPECT_EQ(Field(details, 1118), "Rehearsals");
    Take();
    pui::findControl<QPushButton>(details, 1174)->click();
    EXPECT_EQ(Take(), Calls{"url 102 3"});
    delete browser;
}

// Texts from the server are shown as they are, never read as markup.
TEST_F(BrowserTest, DetailsShowMarkupInNamesAsText) {
    auto* browser = new COpenSessionDlg(m_host, 101, 0);
    browser->PopulateFromView(
        Write("markup.xml", "<project name=\"&lt;i&gt;Band\" id=\"101\" creatorName=\"ann\">" +
                                vsm::test::SessionElement("&lt;b&gt;Loud&lt;/b&gt;", 11,
                                                          "&lt;img src=x&gt;", true, false, {}) +
                                "</project>"));
    pui::findControl<QListWidget>(browser, IDC_LIST)->setCurrentRow(0);
    pui::findControl<QPushButton>(browser, IDC_INFO)->click();
    ASSERT_NE(browser->SessionDetails(), nullptr);
    for (const int id : {1102, 1103, 1104}) {
        auto* label = pui::findControl<QLabel>(browser->SessionDetails(), id);
        ASSERT_NE(label, nullptr) << id;
        // The format must be checked as well as the text: a QLabel left to guess would render
        // these tags, while text() would still return the same string.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(Field(browser->SessionDetails(), 1102), "<b>Loud</b> (<img src=x>)");
    delete browser;

    // Folder details are a separate dialog with labels of their own, so they are checked through a
    // second browser at the root.
    browser = new COpenSessionDlg(m_host, 0, 0);
    browser->PopulateFromView(
        Write("markup-root.xml", "<project name=\"Projects\" id=\"0\">" +
                                     vsm::test::FolderElement("&lt;u&gt;Demos", 102, "ann", false) +
                                     "</project>"));
    pui::findControl<QListWidget>(browser, IDC_LIST)->setCurrentRow(0);
    pui::findControl<QPushButton>(browser, IDC_INFO)->click();
    ASSERT_NE(browser->ProjectDetails(), nullptr);
    auto* name = pui::findControl<QLabel>(browser->ProjectDetails(), 1119);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), "<u>Demos");
    delete browser;
}

// Notes are another user's text: an override or a separator in them shows as
// a mark, line ends stay.
TEST_F(BrowserTest, DetailsShowOverridesAndSeparatorsInNotesAsMarks) {
    // Holds U+202E, the right-to-left override, a character reference for a line feed, and U+2028,
    // the line separator. The literals are split so that the "3" and the "a" are not read as
    // further hex digits.
    const std::string hostile = "Mix\xE2\x80\xAE"
                                "3pm.exe&#10;by\xE2\x80\xA8"
                                "ann";
    // Two of the three are expected as U+FFFD, while the line feed stays a line end.
    const std::string shown = "Mix\xEF\xBF\xBD"
                              "3pm.exe\nby\xEF\xBF\xBD"
                              "ann";
    std::string session = vsm::test::SessionElement("Mix", 11, "ann", true, false, {});
    // Puts the text in place of the notes that the fixture writes; 12 and, below, 10 are the
    // lengths of the texts replaced. If the fixture's wording changes, find returns npos and
    // replace throws, so the test fails visibly.
    session.replace(session.find("Keep it loud"), 12, hostile);
    std::string folder = vsm::test::FolderElement("Demos", 102, "ann", false);
    folder.replace(folder.find("Rehearsals"), 10, hostile);

    auto* browser = new COpenSessionDlg(m_host, 101, 0);
    browser->PopulateFromView(
        Write("notes.xml",
              "<project name=\"Band\" id=\"101\" creatorName=\"ann\">" + session + "</project>"));
    pui::findControl<QListWidget>(browser, IDC_LIST)->setCurrentRow(0);
    pui::findControl<QPushButton>(browser, IDC_INFO)->click();
    ASSERT_NE(browser->SessionDetails(), nullptr);
    // Compared as UTF-8 bytes, since the expected text is written in bytes.
    EXPECT_EQ(Field(browser->SessionDetails(), 1113).toStdString(), shown);
    delete browser;

    browser = new COpenSessionDlg(m_host, 0, 0);
    browser->PopulateFromView(
        Write("notes-root.xml", "<project name=\"Projects\" id=\"0\">" + folder + "</project>"));
    pui::findControl<QListWidget>(browser, IDC_LIST)->setCurrentRow(0);
    pui::findControl<QPushButton>(browser, IDC_INFO)->click();
    ASSERT_NE(browser->ProjectDetails(), nullptr);
    EXPECT_EQ(Field(browser->ProjectDetails(), 1118).toStdString(), shown);
    delete browser;
}

// One picture per window, each with a populated list.
TEST(ProjectName, AGreyOkSaysWhy) {
    // The label that shows this hint also shows the reason for a refusal, so the hint must come
    // back once the name is good again.
    const char* hint =
        "After you name the project, set permissions or other users will not be able to see it.";
    const struct {
        const char* name;
        bool ok;
        const char* hint;
    } cases[] = {
        {"Untitled Project", true, hint},
        {"AC/DC", false, "A project name cannot hold /, \\ or control characters."},
        {"a\\b", false, "A project name cannot hold /, \\ or control characters."},
        {"a\tb", false, "A project name cannot hold /, \\ or control characters."},
        {"ab", false, "A project name must be at least three characters."},
        {"abc", true, hint},
    };
    // One dialog takes the whole table in order. The last case, "abc", follows refused names and
    // so shows that OK and the hint recover.
    CProjectNameDlg dialog(nullptr);
    for (const auto& c : cases) {
        // Names the case in the failure message, as the checks are the same lines for each.
        SCOPED_TRACE(c.name);
        pui::findControl<QLineEdit>(&dialog, 1066)->setText(c.name);
        EXPECT_EQ(pui::findControl<QPushButton>(&dialog, 1)->isEnabled(), c.ok);
        EXPECT_EQ(pui::findControl<QLabel>(&dialog, 1138)->text().toStdString(), c.hint);
    }
}

// Fills each window and saves its picture. Only the saving is checked, not what the picture shows.
// Each block ends the life of its dialogs before the next window is built.
TEST_F(BrowserTest, Screenshots) {
    {
        COpenSessionDlg load(m_host, 0, 0);
        // At least 520 by 320, or larger in a direction where the layout asks for more.
        load.resize(load.sizeHint().expandedTo(QSize(520, 320)));
        load.PopulateFromView(RootView());
        QListWidget* list = pui::findControl<QListWidget>(&load, IDC_LIST);
        list->setCurrentRow(0);
        // Enters the folder first, so that the path and the captions in the picture belong to the
        // session list fed next.
        emit list->itemDoubleClicked(list->item(0));
        load.PopulateFromView(FolderView());
        pui::findControl<QListWidget>(&load, IDC_LIST)->setCurrentRow(0);
        EXPECT_TRUE(vsm::test::SaveScreenshot(load, "load-online-session"));
        pui::findControl<QPushButton>(&load, IDC_INFO)->click();
        ASSERT_NE(load.SessionDetails(), nullptr);
        EXPECT_TRUE(vsm::test::SaveScreenshot(*load.SessionDetails(), "session-details"));
    }
    {
        CCreateSessionDlg create(m_host, 0, 0);
        create.PopulateFromView(RootView());
        pui::findControl<QListWidget>(&create, IDC_LIST)->setCurrentRow(0);
        EXPECT_TRUE(vsm::test::SaveScreenshot(create, "create-online-session"));
        // The selected row is a folder, so Info opens the project details, where the load browser
        // above opened those of a session.
        pui::findControl<QPushButton>(&create, IDC_INFO)->click();
        ASSERT_NE(create.ProjectDetails(), nullptr);
        EXPECT_TRUE(vsm::test::SaveScreenshot(*create.ProjectDetails(), "project-details"));
    }
    {
        CEditSessionDlg edit(m_host, 0, 0);
        edit.PopulateFromView(RootView());
        pui::findControl<QListWidget>(&edit, IDC_LIST)->setCurrentRow(0);
        EXPECT_TRUE(vsm::test::SaveScreenshot(edit, "edit-permissions"));
    }
    {
        CProjectNameDlg name(nullptr);
        EXPECT_TRUE(vsm::test::SaveScreenshot(name, "project-name"));
    }

    {
        CSessionPrefs* prefs = GetSessionPrefs();
        ASSERT_NE(prefs, nullptr);
        // The first value is the kind, 1 for a folder and 2 for a session, so the picture has
        // both. The remove dialog reads its rows from these preferences, so they are filled before
        // it is built.
        prefs->AddFavorite({1, "Band", 101, 0, false, false, false}, false);
        prefs->AddFavorite({1, "Open (Public)", 103, 0, true, false, false}, false);
        prefs->AddFavorite({2, "Mix", 11, 0, true, false, false}, false);
        CRemoveDlg remove(nullptr);
        // A row is selected so that the picture shows the dialog with a choice made.
        pui::findControl<QListWidget>(&remove, 1114)->setCurrentRow(1);
        EXPECT_TRUE(vsm::test::SaveScreenshot(remove, "remove-from-favorites"));
    }
}

} // namespace
