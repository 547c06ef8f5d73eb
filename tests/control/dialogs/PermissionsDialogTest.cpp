// The "Set Permissions" dialog and its "Add Users" dialog, driven through
// their control numbers: waiting for the list, loading it, adding, removing,
// the slider, and what OK sends.
#include "control/dialogs/PermissionsDialog.h"
#include "control/dialogs/AddUsersDlg.h"
#include "control/dialogs/PermissionList.h"
#include "tests/control/dialogs/DialogTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

using namespace vsm::dialogs;
using namespace vsm::test;

// Drives the permissions dialog through its control numbers, from the request for the list to what
// OK sends back. Put32 and PutText build the byte layout, with big-endian numbers and
// length-prefixed names; Buffer uses them for a received list, and the OK test for the bytes it
// expects. The fixture creates the dialog and sets a target, which already records one
// GetPermissions call, and Load then plays the server's answer. Add works the nested Add dialog
// from a timer while the click that opened it is still running. Closing shows in m_closed, while
// deletion needs the deferred event to be delivered.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    Put32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
// A received buffer: the owner, then (level, name, kind) entries.
std::vector<uint8_t> Buffer(const std::string& owner, const std::vector<PermissionEntry>& entries) {
    std::vector<uint8_t> out;
    PutText(out, owner);
    // Users go before groups whatever their order in entries, each block led by its count. For ann
    // (user), band (group), bob (user) this writes 2, ann, bob, then 1, band.
    for (int32_t kind : {KIND_USER, KIND_GROUP}) {
        uint32_t count = 0;
        // The count has to be known before the first entry is written, hence two passes over the
        // list; a true comparison adds 1.
        for (const auto& e : entries)
            count += e.kind == kind;
        Put32(out, count);
        for (const auto& e : entries) {
            if (e.kind != kind)
                continue;
            Put32(out, static_cast<uint32_t>(e.level));
            PutText(out, e.name);
            // The flag is a single byte, unlike the four-byte level and name length. It is present
            // only in a received list, not in a sent one.
            out.push_back(e.flag);
        }
    }
    return out;
}

// The dialog is deleted after it closes, so it is held through a QPointer that then turns null.
class PermissionsDialogTest : public ::testing::Test {
protected:
    PermissionsDialogTest() {
        // The first callback hands out the services, the second is told of the closing and only
        // counts here, so that a closing reported twice would show.
        m_dialog = new CPermissionsDialog({[this] { return &m_services; }, [this] { ++m_closed; }});
        m_dialog->Create();
        // Asks the services for the list at once, so every test starts with "GetPermissions 77 2"
        // already recorded. Kind 2 is titled as a session and kind 1 as a project.
        m_dialog->SetTarget(77, 2, "Take 1");
    }
    // Deletes a dialog that a test left open; after its own deletion the pointer is null and
    // nothing happens. The members that its callbacks use are still alive at this point.
    ~PermissionsDialogTest() override { delete m_dialog.data(); }

    // The owner is "ann" in every list loaded this way. A failed ASSERT here only leaves Load, so
    // the calling test would still go on.
    void Load(const std::vector<PermissionEntry>& entries) {
        const auto bytes = Buffer("ann", entries);
        ASSERT_TRUE(m_dialog->LoadPermissions(bytes.data(), bytes.size()));
    }
    template <typename T> T* Get(int id) { return Control<T>(*m_dialog, id); }
    QListWidget* List() { return Get<QListWidget>(1142); }
    QSlider* Slider() { return Get<QSlider>(1123); }
    QPushButton* RemoveButton() { return Get<QPushButton>(1144); }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int i = 0; i < List()->count(); ++i)
            names.push_back(List()->item(i)->text().toStdString());
        return names;
    }
    // Gives the row of the first selected item, or -1 when none is selected.
    int Selected() {
        const auto items = List()->selectedItems();
        return items.isEmpty() ? -1 : List()->row(items.front());
    }
    // Selecting the item also makes the dialog move the slider to that entry's level.
    void Select(int row) { List()->item(row)->setSelected(true); }
    // Adds through the "Add Users" or "Add Groups" dialog, typing names.
    void Add(int button, const QString& names, int level) {
        // The names and level are captured by value for the timer that runs the action. It has to
        // be armed before the click, which blocks until the Add dialog ends.
        WhenModal([names, level](QDialog& add) {
            QTest::keyClicks(Control<QLineEdit>(add, 1140), names);
            Control<QSlider>(add, 1123)->setValue(level);
            QTest::mouseClick(Control<QPushButton>(add, 1), Qt::LeftButton);
        });
        // When this returns, the Add dialog has closed and its names are in the list, so callers
        // can check the result directly. Button 1141 adds users and 1143 groups.
        QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton);
    }

    RecordingControlServices m_services;
    AnsweringUiService m_ui;
    QPointer<CPermissionsDialog> m_dialog;
    int m_closed = 0;
};

TEST_F(PermissionsDialogTest, WaitsForTheListWithOnlyCancelAvailable) {
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"GetPermissions 77 2"});
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "Session Permssions");
    EXPECT_EQ(Get<QLabel>(1119)->text().toStdString(), "Session:  Take 1");
    // The list, both Add buttons, Remove, the slider and OK stay disabled until a list is loaded,
    // so no list can be sent by OK before one was received.
    for (int id : {1142, 1141, 1143, 1144, 1123, 1})
        EXPECT_FALSE(Get<QWidget>(id)->isEnabled()) << id;
    EXPECT_TRUE(Get<QWidget>(2)->isEnabled());
    EXPECT_TRUE(m_dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    SaveScreenshot(*m_dialog, "permissions-waiting");

    // A buffer that cannot be read leaves it waiting.
    const std::vector<uint8_t> cut{0, 0, 0, 9, 'a'};
    // The length says nine bytes but one follows, so the owner's name cannot be read and the load
    // returns false.
    EXPECT_FALSE(m_dialog->LoadPermissions(cut.data(), cut.size()));
    EXPECT_FALSE(Get<QWidget>(1141)->isEnabled());
}

TEST_F(PermissionsDialogTest, ProjectTargetsAreNamedAsProjects) {
    // A second target replaces the one set by the fixture, and its kind changes both the title and
    // the label.
    m_dialog->SetTarget(5, 1, "Band");
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "Project Permissions");
    EXPECT_EQ(Get<QLabel>(1119)->text().toStdString(), "Project:  Band");
}

// Names from the server are shown as text: markup as typed, an override or
// a line separator as a mark.
TEST_F(PermissionsDialogTest, NamesFromTheServerShowAsText) {
    // Each is one character of three UTF-8 bytes, and one mark stands in for one replaced
    // character.
    const std::string separator = "\xE2\x80\xA8", mark = "\xEF\xBF\xBD";
    m_dialog->SetTarget(5, 1, "<b>Band</b>\xE2\x80\xAE");
    const auto bytes =
        Buffer("<a href=\"file:///\">ann</a>", {{"bob" + separator + "eve", 2, KIND_USER, 0}});
    ASSERT_TRUE(m_dialog->LoadPermissions(bytes.data(), bytes.size()));
    for (const auto& [id, text] : {std::pair{1119, "Project:  <b>Band</b>\xEF\xBF\xBD"},
                                   std::pair{1094, "Owner:  <a href=\"file:///\">ann</a>"}}) {
        // A QLabel left on its automatic format would render such tags as rich text, so the format
        // is checked as well as the text.
        EXPECT_EQ(Get<QLabel>(id)->textFormat(), Qt::PlainText) << id;
        EXPECT_EQ(Get<QLabel>(id)->text().toStdString(), text) << id;
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"bob" + mark + "eve"});
    // Only the shown text is altered. Code that needs the real name must take it from Entries, not
    // from the list widget.
    EXPECT_EQ(m_dialog->Entries()[0].name, "bob" + separator + "eve") << "the name itself stays";
}

TEST_F(PermissionsDialogTest, LoadsTheListWithTheFirstEntrySelected) {
    Load({{"ann", 4, KIND_USER, 1}, {"bob", 2, KIND_USER, 0}, {"band", 3, KIND_GROUP, 1}});
    EXPECT_EQ(Get<QLabel>(1094)->text().toStdString(), "Owner:  ann");
    EXPECT_EQ(Names(), (std::vector<std::string>{"ann", "bob", "band"}));
    EXPECT_EQ(Selected(), 0);
    EXPECT_TRUE(RemoveButton()->isEnabled());
    EXPECT_EQ(Slider()->value(), 4);
    // Row 2 is "band" with level 3. Rows and Entries share their indexes, so the slider change
    // below has to land in Entries()[2].
    Select(2);
    EXPECT_EQ(Slider()->value(), 3);
    Slider()->setValue(1);
    EXPECT_EQ(m_dialog->Entries()[2].level, 1);
    SaveScreenshot(*m_dialog, "permissions-dialog");
}

TEST_F(PermissionsDialogTest, RemovingMovesTheSelectionOrClearsIt) {
    Load({{"ann", 4, KIND_USER, 1}, {"bob", 2, KIND_USER, 0}, {"carl", 3, KIND_USER, 0}});
    // Removing row 0 of three leaves an entry at that index, bob, who takes over the selection and
    // brings the slider to 2.
    QTest::mouseClick(RemoveButton(), Qt::LeftButton);
    EXPECT_EQ(Names(), (std::vector<std::string>{"bob", "carl"}));
    EXPECT_EQ(Selected(), 0) << "the new first entry";
    EXPECT_EQ(Slider()->value(), 2);
    // Carl is now the last row. After his removal no entry has index 1, so the selection is
    // cleared instead of moving up to bob.
    Select(1);
    QTest::mouseClick(RemoveButton(), Qt::LeftButton);
    EXPECT_EQ(Names(), std::vector<std::string>{"bob"});
    EXPECT_EQ(Selected(), -1) << "the last one went";
    EXPECT_FALSE(RemoveButton()->isEnabled());
    EXPECT_FALSE(Slider()->isEnabled());
    // With nothing selected the slider falls back to 1, its lowest level.
    EXPECT_EQ(Slider()->value(), 1);
    // The slider moved with nothing selected changes no entry.
    Slider()->setValue(4);
    // Bob keeps level 2 although the slider went to 4: setValue works on a disabled slider too, so
    // the dialog itself has to ignore the change.
    EXPECT_EQ(m_dialog->Entries()[0].level, 2);
    Select(0);
    QTest::mouseClick(RemoveButton(), Qt::LeftButton);
    EXPECT_TRUE(Names().empty());
    EXPECT_FALSE(RemoveButton()->isEnabled());
    EXPECT_EQ(Slider()->value(), 1);
}

TEST_F(PermissionsDialogTest, AddsTypedUsersAndRefusesTheOwnerAsAUser) {
    Load({{"ann", 4, KIND_USER, 1}});
    // The text splits into bob, a blank, ann, an empty piece, carl and a blank. The blanks are
    // dropped, and ann is refused as the owner with a box, even though she is already listed as a
    // user.
    Add(1141, " bob, ,ann,,carl, ", 2);
    EXPECT_EQ(m_ui.boxes,
              std::vector<std::string>{"box Couldn't add user ann because ann is the owner."});
    // The refusal of the owner holds for users only, so a group of the same name is accepted and
    // appended.
    Add(1143, "ann", 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"ann", "bob", "carl", "ann"}));
    const auto& entries = m_dialog->Entries();
    EXPECT_EQ(entries[1], (PermissionEntry{"bob", 2, KIND_USER, 0}));
    EXPECT_EQ(entries[3], (PermissionEntry{"ann", 3, KIND_GROUP, 0}));
    // Adding does not move the selection from the first entry.
    EXPECT_EQ(Selected(), 0);
}

TEST(AddUsersDlg, OkOnlyWithNamesAndTextsPerKind) {
    CAddUsersDlg users(CAddUsersDlg::USERS);
    EXPECT_EQ(users.windowTitle().toStdString(), "Add Users");
    EXPECT_EQ(Control<QLabel>(users, 1139)->text().toStdString(),
              "Type the names of the users for which you wish to give permissions.  Multiple "
              "names should be seperated by commas.");
    auto* ok = Control<QPushButton>(users, 1);
    EXPECT_FALSE(ok->isEnabled());
    // One character is enough to enable OK, and deleting it disables OK again.
    QTest::keyClicks(Control<QLineEdit>(users, 1140), "a");
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(Control<QLineEdit>(users, 1140), Qt::Key_Backspace);
    EXPECT_FALSE(ok->isEnabled());
    // The level starts at 1 when the user leaves the slider alone.
    EXPECT_EQ(users.GetLevel(), 1);
    QTest::keyClicks(Control<QLineEdit>(users, 1140), "bob, carl");
    users.show();
    SaveScreenshot(users, "add-users");

    CAddUsersDlg groups(CAddUsersDlg::GROUPS);
    EXPECT_EQ(groups.windowTitle().toStdString(), "Add Groups");
    EXPECT_NE(Control<QLabel>(groups, 1139)->text().toStdString().find("group names"),
              std::string::npos);
}

TEST_F(PermissionsDialogTest, OkSendsTheEditedListAndGoesAway) {
    Load({{"ann", 4, KIND_USER, 1}, {"band", 2, KIND_GROUP, 1}});
    // Bob is added after the group band, yet the bytes expected below have him among the users:
    // sending sorts by kind, not by list order.
    Add(1141, "bob", 1);
    QTest::mouseClick(Get<QPushButton>(1), Qt::LeftButton);
    // The "at 0" is the buffer's position when it is handed over, so that reading starts at the
    // first count.
    EXPECT_EQ(m_services.calls.back(), "SetPermissions 77 2 at 0");
    std::vector<uint8_t> expected;
    Put32(expected, 2);
    Put32(expected, 4), PutText(expected, "ann");
    Put32(expected, 1), PutText(expected, "bob");
    Put32(expected, 1);
    Put32(expected, 2), PutText(expected, "band");
    EXPECT_EQ(m_services.sentPermissions, expected) << "no owner, no flags";
    // The closing is reported at once, before the deferred deletion is delivered below.
    EXPECT_EQ(m_closed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_dialog.isNull());
}

TEST_F(PermissionsDialogTest, AnEmptyListSendsTwoZeroCounts) {
    Load({});
    EXPECT_FALSE(RemoveButton()->isEnabled());
    EXPECT_FALSE(Slider()->isEnabled());
    QTest::mouseClick(Get<QPushButton>(1), Qt::LeftButton);
    // Two four-byte counts of zero, for users and for groups. OK still works on an empty list,
    // although Remove and the slider are disabled.
    EXPECT_EQ(m_services.sentPermissions, std::vector<uint8_t>(8, 0));
}

TEST_F(PermissionsDialogTest, CancelAndEscapeSendNothing) {
    Load({{"ann", 4, KIND_USER, 1}});
    QTest::keyClick(m_dialog, Qt::Key_Escape);
    EXPECT_EQ(m_closed, 1);
    // The only call is the request made by the fixture, so the loaded list was not sent back.
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"GetPermissions 77 2"});
}

} // namespace

// A log-off or lost link closes the dialog while "Add Users" runs over it:
// both go, nothing is added or sent, and the closing is reported once.
TEST_F(PermissionsDialogTest, ClosedWhileAddingUsersGoesAwayWithItsAddDialog) {
    Load({{"ann", 4, KIND_USER, 1}});
    // Filled in by reference from the action, which runs while the click below is still on the
    // stack.
    QPointer<QDialog> add;
    WhenModal([this, &add](QDialog& dialog) {
        add = &dialog;
        QTest::keyClicks(Control<QLineEdit>(dialog, 1140), "bob");
        // Closes the outer dialog from within the Add dialog's modal loop. The typed "bob" is
        // there so that a name could be added by mistake if that dialog ended as accepted.
        m_dialog->reject();
    });
    QTest::mouseClick(Get<QPushButton>(1141), Qt::LeftButton);
    // The Add dialog is already destroyed when the click returns, while the permissions dialog
    // still needs the deferred deletion that follows.
    EXPECT_TRUE(add.isNull()) << "the add dialog closed with it";
    EXPECT_EQ(m_closed, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(m_dialog.isNull());
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"GetPermissions 77 2"});
    EXPECT_TRUE(m_ui.boxes.empty());
}
