// The cache-mirror dialogs over the process's configuration store: creating,
// renaming, deleting and choosing configurations, moving sessions, the
// default for new sessions, and the two questions asked during transfers.
#include "control/dialogs/CacheMirrorDialog.h"
#include "control/dialogs/ConfigurationName.h"
#include "control/dialogs/FtpErrorDlg.h"
#include "control/dialogs/SelectConfigDialog.h"
#include "foundation/Preferences.h"
#include "tests/control/dialogs/DialogTestSupport.h"
#include "transport/CacheMirrorPrefs.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTest>

namespace {

using namespace vsm::dialogs;
using namespace vsm::test;

// Each test fills a configuration store, opens a dialog on it, works the controls by their numeric
// ids and then checks what was stored. The fixture starts from emptied preferences, and Stock adds
// and saves the usual configurations before a dialog is built, since a dialog shows what it finds
// on opening. Button 1 accepts and button 2 cancels. Dialogs that open modally block the click
// that opens them, so their answer is set with WhenModal or NameWith beforehand. Results are
// mostly read through Saved, which drops the store in memory and loads it again, so that only
// changes that reached the preferences count.
class CacheMirrorTest : public ::testing::Test {
protected:
    // An empty store: "WAN Sessions" alone, and the default.
    CacheMirrorTest() { Empty(); }
    // Both keys are deleted before the store is released, so the one fetched next is loaded from
    // empty preferences. It can also be called in mid-test, as TheDefaultForNewSessions does for
    // each of its cases.
    void Empty() {
        GetPreferences()->DeleteValue(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDatabaseKey);
        GetPreferences()->DeleteValue(CCacheMirrorPrefs::kSection, CCacheMirrorPrefs::kDefaultKey);
        ReleaseCacheMirrorPrefs();
        m_prefs = GetCacheMirrorPrefs();
    }
    // Studio (sessions 5 and 9) and Garage; default as given.
    void Stock(const std::string& defaultName) {
        auto studio = m_prefs->AddConfig("Studio");
        studio->SetServer("ftp.studio");
        studio->SetPath("/media");
        studio->SetUserName("ann");
        studio->SetPassword("secret");
        studio->AddSession(5, "Band : Take 5");
        studio->AddSession(9, "Band : Take 9");
        m_prefs->AddConfig("Garage")->SetServer("ftp.garage");
        // "WAN Sessions" is found here without having been added, because it is there even in an
        // empty store. Its session 3 stands for one that is not mirrored.
        m_prefs->FindConfig("WAN Sessions")->AddSession(3, "Demo : Take 3");
        // An empty name means no default, which the settings dialog shows as "ask".
        m_prefs->SetDefaultConfig(defaultName);
        // Without this save, a later Saved() would load preferences that hold none of these
        // configurations.
        m_prefs->Save();
    }
    // What a fresh load of the preferences holds.
    std::shared_ptr<CCacheMirrorPrefs> Saved() {
        // The release has to come first, or the same store in memory would come back and a change
        // that was never saved would pass the check. m_prefs is not renewed here, so after this
        // call it still points to the old store.
        ReleaseCacheMirrorPrefs();
        return GetCacheMirrorPrefs();
    }
    // Answers the name dialog with the name (after refusals, Cancel).
    static void NameWith(const QString& name) {
        // The name is captured by value because the answer runs after NameWith has returned, when
        // a QString made from a literal for the call is already gone.
        WhenModal([name](QDialog& ask) {
            QTest::keyClicks(Control<QLineEdit>(ask, 1066), name);
            QTest::mouseClick(Control<QPushButton>(ask, 1), Qt::LeftButton);
            // A refused name leaves the dialog open. It has to be cancelled then, or the modal
            // call that opened it would not return and the test would hang.
            if (ask.isVisible())
                QTest::mouseClick(Control<QPushButton>(ask, 2), Qt::LeftButton);
        });
    }
    // Returns the labels as the list shows them, from top to bottom. They can differ from the
    // stored labels, where some characters are not replaced by marks.
    static std::vector<std::string> Sessions(QWidget& dialog) {
        auto* list = Control<QListWidget>(dialog, 1060);
        std::vector<std::string> labels;
        for (int i = 0; i < list->count(); ++i)
            labels.push_back(list->item(i)->text().toStdString());
        return labels;
    }

    // Gathers the texts of the message boxes in boxes, which is how the tests see that a name was
    // refused.
    AnsweringUiService m_ui;
    // The store as Empty loaded it. Stock fills it through this pointer, and tests that add their
    // own configurations do the same.
    std::shared_ptr<CCacheMirrorPrefs> m_prefs;
};

TEST_F(CacheMirrorTest, OpensOnAskWithNothingShown) {
    Stock("");
    CCacheMirrorDialog dialog;
    EXPECT_TRUE(Control<QRadioButton>(dialog, 1058)->isChecked());
    EXPECT_FALSE(Control<QWidget>(dialog, 1063)->isEnabled());
    // The drop-down rests on "WAN Sessions", yet Current() is null below: the built-in entry does
    // not count as a configuration to edit.
    EXPECT_EQ(Control<QComboBox>(dialog, 1061)->currentText().toStdString(), "WAN Sessions");
    EXPECT_EQ(
        Items(Control<QComboBox>(dialog, 1061)),
        (std::vector<std::string>{"Create New Configuration", "Garage", "Studio", "WAN Sessions"}));
    // The list of targets for moving sessions leaves out both built-in entries, so only Garage and
    // Studio remain.
    EXPECT_EQ(Items(Control<QComboBox>(dialog, 1078)),
              (std::vector<std::string>{"Garage", "Studio"}));
    // Session 3 is stored under "WAN Sessions" but is not listed while the default is "ask". With
    // "WAN Sessions" as the default, the next test does see it.
    EXPECT_TRUE(Sessions(dialog).empty());
    EXPECT_EQ(dialog.Current(), nullptr);
}

TEST_F(CacheMirrorTest, OpensOnDontMirrorWithTheUnmirroredSessions) {
    Stock("WAN Sessions");
    CCacheMirrorDialog dialog;
    EXPECT_TRUE(Control<QRadioButton>(dialog, 1067)->isChecked());
    EXPECT_EQ(Sessions(dialog), std::vector<std::string>{"Demo : Take 3"});
    // The built-in entry can't be changed: its fields are disabled, and so are the rename button
    // 1065 and the delete button 1057.
    for (int id : {1053, 1054, 1055, 1056, 1065, 1057})
        EXPECT_FALSE(Control<QWidget>(dialog, id)->isEnabled()) << id;
}

TEST_F(CacheMirrorTest, ShowsAndEditsTheChosenConfiguration) {
    Stock("Studio");
    CCacheMirrorDialog dialog;
    dialog.show();
    EXPECT_TRUE(Control<QRadioButton>(dialog, 1059)->isChecked());
    EXPECT_EQ(Control<QComboBox>(dialog, 1063)->currentText().toStdString(), "Studio");
    EXPECT_EQ(Control<QLineEdit>(dialog, 1053)->text().toStdString(), "ftp.studio");
    EXPECT_EQ(Control<QLineEdit>(dialog, 1056)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Sessions(dialog), (std::vector<std::string>{"Band : Take 5", "Band : Take 9"}));
    SaveScreenshot(dialog, "cache-mirror-settings");

    Choose(Control<QComboBox>(dialog, 1061), "Garage");
    EXPECT_TRUE(Control<QWidget>(dialog, 1065)->isEnabled());
    EXPECT_TRUE(Control<QWidget>(dialog, 1057)->isEnabled());
    EXPECT_EQ(Control<QLineEdit>(dialog, 1053)->text().toStdString(), "ftp.garage");
    // An emptied field keeps the old value; a typed one replaces it.
    Control<QLineEdit>(dialog, 1053)->clear();
    // Stock gives Garage no path, so "/mirror" in the saved store can only come from this edit.
    Control<QLineEdit>(dialog, 1054)->setText("/mirror");
    QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
    const auto garage = Saved()->FindConfig("Garage");
    EXPECT_EQ(garage->GetServer(), "ftp.garage");
    EXPECT_EQ(garage->GetPath(), "/mirror");
}

TEST_F(CacheMirrorTest, CreatesRenamesAndDeletesConfigurations) {
    Stock("Studio");
    CCacheMirrorDialog dialog;
    auto* configurations = Control<QComboBox>(dialog, 1061);
    // Refused names keep the name dialog open: the built-in entries and a
    // name in use (in any letter case).
    for (const char* taken : {"WAN Sessions", "Create New Configuration", "garage"}) {
        // The answer must be set before the choice below, because choosing "Create New
        // Configuration" opens the name dialog at once.
        NameWith(taken);
        Choose(configurations, "Create New Configuration");
        // The dialog opened on Studio, its default. After a creation that was given up it does not
        // go back there but has no current configuration.
        EXPECT_EQ(dialog.Current(), nullptr) << taken;
    }
    // One message box for each of the three refused names.
    EXPECT_EQ(m_ui.boxes.size(), 3u);
    NameWith("Loft");
    Choose(configurations, "Create New Configuration");
    ASSERT_NE(dialog.Current(), nullptr);
    EXPECT_EQ(configurations->currentText().toStdString(), "Loft");
    // The server is typed and then another configuration is chosen without pressing OK. The edit
    // must be kept across that switch, as the check of Loft's server at the end shows.
    QTest::keyClicks(Control<QLineEdit>(dialog, 1053), "ftp.loft");

    // Renaming the default keeps it the default.
    Choose(configurations, "Studio");
    NameWith("Studio 2");
    QTest::mouseClick(Control<QPushButton>(dialog, 1065), Qt::LeftButton);
    EXPECT_EQ(configurations->currentText().toStdString(), "Studio 2");
    EXPECT_EQ(Control<QComboBox>(dialog, 1063)->currentText().toStdString(), "Studio 2");

    Choose(configurations, "Garage");
    // Deleting the current configuration leaves none current, and its name also goes from the list
    // of move targets.
    QTest::mouseClick(Control<QPushButton>(dialog, 1057), Qt::LeftButton);
    EXPECT_EQ(dialog.Current(), nullptr);
    EXPECT_EQ(Items(Control<QComboBox>(dialog, 1078)),
              (std::vector<std::string>{"Loft", "Studio 2"}));
    QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);

    const auto saved = Saved();
    EXPECT_EQ(saved->DefaultName(), "Studio 2");
    // The sessions stay with a renamed configuration: session 5 was added under "Studio" and is
    // found under "Studio 2".
    EXPECT_EQ(saved->FindConfig("Studio 2")->GetSessionLabel(5), "Band : Take 5");
    EXPECT_EQ(saved->FindConfig("Garage"), nullptr);
    EXPECT_EQ(saved->FindConfig("Loft")->GetServer(), "ftp.loft");
}

TEST_F(CacheMirrorTest, MovesAndRemovesSessions) {
    Stock("Studio");
    CCacheMirrorDialog dialog;
    auto* sessions = Control<QListWidget>(dialog, 1060);
    sessions->item(0)->setSelected(true);
    // Choosing a target moves the selected sessions at once, with no button to confirm it. Here
    // session 5 goes from Studio to Garage.
    Choose(Control<QComboBox>(dialog, 1078), "Garage");
    EXPECT_EQ(Sessions(dialog), std::vector<std::string>{"Band : Take 9"});
    EXPECT_TRUE(sessions->item(0)->isSelected()) << "the next one is selected";
    // Removes session 9, which became selected when session 5 was moved away.
    QTest::mouseClick(Control<QPushButton>(dialog, 1073), Qt::LeftButton);
    EXPECT_TRUE(Sessions(dialog).empty());
    EXPECT_FALSE(Control<QWidget>(dialog, 1073)->isEnabled());
    EXPECT_FALSE(Control<QWidget>(dialog, 1078)->isEnabled());
    QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
    const auto saved = Saved();
    EXPECT_EQ(saved->FindConfigForSession(5)->GetName(), "Garage") << "only in Garage";
    // A removed session belongs to no configuration at all. It does not fall back to "WAN
    // Sessions".
    EXPECT_EQ(saved->FindConfigForSession(9), nullptr);
}

// A label from the server shows its override or separator as a mark, but
// moving and removing act on the label as it is stored.
TEST_F(CacheMirrorTest, MovesAndRemovesSessionsWhoseLabelsShowMarks) {
    // The bytes E2 80 AE are U+202E, the right-to-left override, and E2 80 A8 are U+2028, the line
    // separator. The literals are split before "5" and "9" because a hex escape takes in every hex
    // digit that follows, so \xAE5 would be read as one value too large for a char.
    const std::string moved = "Band : Alpha\xE2\x80\xAE"
                              "5",
                      removed = "Band : Beta\xE2\x80\xA8"
                                "9";
    auto studio = m_prefs->AddConfig("Studio");
    studio->AddSession(5, moved);
    studio->AddSession(9, removed);
    m_prefs->AddConfig("Garage");
    m_prefs->SetDefaultConfig("Studio");
    m_prefs->Save();
    CCacheMirrorDialog dialog;
    // Each of the two characters is shown as one U+FFFD, the bytes EF BF BD, and the rest of the
    // label is unchanged.
    EXPECT_EQ(Sessions(dialog), (std::vector<std::string>{"Band : Alpha\xEF\xBF\xBD"
                                                          "5",
                                                          "Band : Beta\xEF\xBF\xBD"
                                                          "9"}));
    auto* sessions = Control<QListWidget>(dialog, 1060);
    sessions->item(0)->setSelected(true);
    Choose(Control<QComboBox>(dialog, 1078), "Garage");
    // Nothing needs selecting first: once "Alpha" has moved, the selection is on "Beta", which
    // this click removes.
    QTest::mouseClick(Control<QPushButton>(dialog, 1073), Qt::LeftButton);
    EXPECT_TRUE(Sessions(dialog).empty());
    QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
    const auto saved = Saved();
    ASSERT_NE(saved->FindConfigForSession(5), nullptr);
    EXPECT_EQ(saved->FindConfigForSession(5)->GetName(), "Garage");
    // Looks the session up by its raw label. Had the move used the text on the screen, the label
    // would now hold U+FFFD and this search would not give 5.
    EXPECT_EQ(saved->FindConfig("Garage")->FindSession(moved), 5) << "the label as stored";
    EXPECT_EQ(saved->FindConfigForSession(9), nullptr);
    EXPECT_EQ(saved->FindConfigForSession(0), nullptr) << "no session 0 was made";
}

// A configuration name holding an override shows it as a mark in every
// drop-down, as every other name does, while choosing acts on the name as
// stored.
TEST_F(CacheMirrorTest, ConfigurationNamesShowActingCharactersAsMarksInEveryDropDown) {
    const QString name = QString::fromUtf8("Evil\xE2\x80\xAE"
                                           "ptf");
    const QString shown = QString::fromUtf8("Evil\xEF\xBF\xBD"
                                            "ptf");
    m_prefs->AddConfig(name.toStdString())->SetServer("ftp.evil");
    m_prefs->SetDefaultConfig(name.toStdString());
    m_prefs->Save();
    CCacheMirrorDialog dialog;
    CSelectConfigDialog select;
    for (QComboBox* list : {Control<QComboBox>(dialog, 1061), Control<QComboBox>(dialog, 1078),
                            Control<QComboBox>(dialog, 1063), Control<QComboBox>(select, 1064)}) {
        SCOPED_TRACE(list->objectName().toStdString());
        // The item itself keeps the raw name, so findText succeeds with it. Only the delegate
        // checked below puts in the mark, when the text is drawn.
        const int at = list->findText(name);
        ASSERT_GE(at, 0);
        auto* delegate = qobject_cast<QStyledItemDelegate*>(list->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        EXPECT_EQ(delegate->displayText(list->itemData(at, Qt::DisplayRole), QLocale()), shown);
    }
    Choose(Control<QComboBox>(dialog, 1061), name);
    EXPECT_EQ(Control<QLineEdit>(dialog, 1053)->text().toStdString(), "ftp.evil");
}

TEST_F(CacheMirrorTest, TheDefaultForNewSessions) {
    // For each case, name labels a failure, choose works the open dialog, and saved is the default
    // name expected after OK, empty for "ask".
    struct Case {
        const char* name;
        std::function<void(QDialog&)> choose;
        std::string saved;
    } cases[] = {
        {"ask", [](QDialog& dialog) { ClickMark(Control<QRadioButton>(dialog, 1058)); }, ""},
        {"don't mirror", [](QDialog& dialog) { ClickMark(Control<QRadioButton>(dialog, 1067)); },
         "WAN Sessions"},
        {"use, without a name chosen",
         [](QDialog& dialog) {
             // The dialog opens with Studio as the default, so its name is already in the
             // drop-down. Going through "don't mirror" first leaves "use" without a chosen name,
             // and OK then saves "WAN Sessions".
             ClickMark(Control<QRadioButton>(dialog, 1067));
             ClickMark(Control<QRadioButton>(dialog, 1059));
             EXPECT_TRUE(Control<QWidget>(dialog, 1063)->isEnabled());
         },
         "WAN Sessions"},
        {"use Garage",
         [](QDialog& dialog) {
             ClickMark(Control<QRadioButton>(dialog, 1059));
             Choose(Control<QComboBox>(dialog, 1063), "Garage");
         },
         "Garage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case saved its own default and configurations. Without clearing them, Stock
        // would add Studio and Garage a second time.
        Empty();
        Stock("Studio");
        CCacheMirrorDialog dialog;
        c.choose(dialog);
        // The drop-down of default names is enabled exactly when "use" is the checked choice.
        EXPECT_EQ(Control<QWidget>(dialog, 1063)->isEnabled(),
                  Control<QRadioButton>(dialog, 1059)->isChecked());
        QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
        EXPECT_EQ(Saved()->DefaultName(), c.saved);
    }
}

// Cancel leaves the configurations as they were, in the store the program
// uses as well as in the preferences: a later save (a join choosing a mirror)
// writes no change that was cancelled.
TEST_F(CacheMirrorTest, CancelKeepsEveryConfigurationAsItWas) {
    Stock("Studio");
    {
        // The inner block destroys the dialog before the store is looked at, so changes made on
        // its closing would be seen too.
        CCacheMirrorDialog dialog;
        auto* configurations = Control<QComboBox>(dialog, 1061);
        Choose(configurations, "Garage");
        QTest::mouseClick(Control<QPushButton>(dialog, 1057), Qt::LeftButton);
        Choose(configurations, "Studio");
        Control<QLineEdit>(dialog, 1053)->setText("ftp.elsewhere");
        Control<QListWidget>(dialog, 1060)->item(0)->setSelected(true);
        QTest::mouseClick(Control<QPushButton>(dialog, 1073), Qt::LeftButton);
        NameWith("Loft");
        Choose(configurations, "Create New Configuration");
        ClickMark(Control<QRadioButton>(dialog, 1058));
        QTest::mouseClick(Control<QPushButton>(dialog, 2), Qt::LeftButton);
    }
    const auto live = GetCacheMirrorPrefs();
    live->FindConfig("WAN Sessions")->AddSession(4, "Demo : Take 4");
    // Writes the whole live store, so a cancelled edit that had leaked into it would reach the
    // preferences here and show up in the reloaded copy.
    live->Save();
    // Checks the store in memory and then a fresh load. Saved() releases the process's store, but
    // the shared pointer keeps live usable.
    for (const auto& store : {live, Saved()}) {
        ASSERT_NE(store->FindConfig("Garage"), nullptr);
        EXPECT_EQ(store->FindConfig("Garage")->GetServer(), "ftp.garage");
        EXPECT_EQ(store->FindConfig("Studio")->GetServer(), "ftp.studio");
        EXPECT_EQ(store->FindConfigForSession(5)->GetName(), "Studio");
        EXPECT_EQ(store->FindConfig("Loft"), nullptr);
        EXPECT_EQ(store->DefaultName(), "Studio");
        EXPECT_EQ(store->FindConfigForSession(4)->GetName(), "WAN Sessions");
    }
}

TEST_F(CacheMirrorTest, OkKeepsAMirrorAJoinChoseWhileTheDialogWasOpen) {
    Stock("Studio");
    CCacheMirrorDialog dialog;
    Choose(Control<QComboBox>(dialog, 1061), "Garage");
    Control<QLineEdit>(dialog, 1053)->setText("ftp.elsewhere");
    // A join saves its choice for session 4 while the user edits.
    const auto live = GetCacheMirrorPrefs();
    // The dialog opened before session 4 was added and knows nothing of it. If OK wrote back the
    // state from its opening, this session would be lost, so the edits must be merged into the
    // store as it is now.
    live->FindConfig("Studio")->AddSession(4, "Demo : Take 4");
    live->Save();
    QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton);
    const auto saved = Saved();
    ASSERT_NE(saved->FindConfigForSession(4), nullptr) << "the join's choice was lost";
    EXPECT_EQ(saved->FindConfigForSession(4)->GetName(), "Studio");
    EXPECT_EQ(saved->FindConfig("Garage")->GetServer(), "ftp.elsewhere");
    EXPECT_EQ(saved->FindConfigForSession(5)->GetName(), "Studio");
}

TEST_F(CacheMirrorTest, NameDialogRefusesAnEmptyName) {
    CConfigurationName ask;
    QTest::mouseClick(Control<QPushButton>(ask, 1), Qt::LeftButton);
    EXPECT_EQ(m_ui.boxes, std::vector<std::string>{"box Please enter a Configuration name."});
    ask.show();
    SaveScreenshot(ask, "configuration-name");
}

TEST_F(CacheMirrorTest, SelectConfigurationMakesTheChoiceTheDefault) {
    Stock("");
    CSelectConfigDialog select;
    auto* list = Control<QComboBox>(select, 1064);
    // Unlike the settings dialog, this list offers no "Create New Configuration", while "WAN
    // Sessions" can be chosen.
    EXPECT_EQ(Items(list), (std::vector<std::string>{"Garage", "Studio", "WAN Sessions"}));
    EXPECT_EQ(list->currentText().toStdString(), "WAN Sessions");
    select.show();
    SaveScreenshot(select, "select-configuration");
    QTest::mouseClick(Control<QPushButton>(select, 1), Qt::LeftButton);
    EXPECT_EQ(select.result(), QDialog::Accepted);
    EXPECT_EQ(select.GetSelectedName(), "WAN Sessions");
    // Read from m_prefs without a reload: accepting changes the default in the store the program
    // is using.
    EXPECT_EQ(m_prefs->DefaultName(), "WAN Sessions");

    CSelectConfigDialog again;
    Choose(Control<QComboBox>(again, 1064), "Studio");
    // Editing the configurations lists them anew and starts over.
    WhenModal([](QDialog& settings) {
        QTest::mouseClick(Control<QPushButton>(settings, 1), Qt::LeftButton);
    });
    // Button 1068 opens the settings dialog, which the answer above accepts unchanged. Even so,
    // the choice of Studio is dropped and the list is back on "WAN Sessions", so it has to be
    // chosen again.
    QTest::mouseClick(Control<QPushButton>(again, 1068), Qt::LeftButton);
    EXPECT_EQ(again.GetSelectedName(), "WAN Sessions");
    Choose(Control<QComboBox>(again, 1064), "Studio");
    QTest::mouseClick(Control<QPushButton>(again, 1), Qt::LeftButton);
    EXPECT_EQ(GetCacheMirrorPrefs()->DefaultName(), "Studio");
}

TEST_F(CacheMirrorTest, ErrorTextsPerCode) {
    const std::string closing =
        "Please modify your cache mirror settings for this session and then click OK.";
    // The cast is needed because 0x88040114 does not fit a positive int32_t and the literal is
    // therefore unsigned.
    EXPECT_EQ(CFtpErrorDlg::MessageFor(static_cast<int32_t>(0x88040114)),
              "The ftp transaction failed because the specified pathname does not exist or you "
              "do not have sufficient permissions to access the pathname.  " +
                  closing);
    EXPECT_EQ(CFtpErrorDlg::MessageFor(static_cast<int32_t>(0x84140100)),
              "Cannot connect to the server specified in your cache mirror settings for this "
              "session.  " +
                  closing);
    EXPECT_EQ(CFtpErrorDlg::MessageFor(static_cast<int32_t>(0x88040106)),
              "The cache mirror connection failed due to invalid username and/or password.  " +
                  closing);
    // A code without a text of its own gives the closing sentence alone.
    EXPECT_EQ(CFtpErrorDlg::MessageFor(1), closing);
}

TEST_F(CacheMirrorTest, DontMirrorMovesTheSessionToWanSessionsAtOnce) {
    Stock("Studio");
    // Takes the error code and the session it concerns. Session 5 belongs to Studio at this point.
    CFtpErrorDlg dialog(static_cast<int32_t>(0x88040106), 5);
    EXPECT_EQ(Control<QLabel>(dialog, 1080)->text().toStdString(),
              CFtpErrorDlg::MessageFor(static_cast<int32_t>(0x88040106)));
    dialog.show();
    SaveScreenshot(dialog, "cache-mirror-error");
    QTest::mouseClick(Control<QPushButton>(dialog, 1081), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // What the transfer reads back right after.
    const auto saved = Saved();
    EXPECT_TRUE(saved->FindConfigForSession(5)->IsWanSessions());
    // The label moves along with the session, so it is still "Band : Take 5" under its new
    // configuration.
    EXPECT_EQ(saved->FindConfig("WAN Sessions")->GetSessionLabel(5), "Band : Take 5");
}

TEST_F(CacheMirrorTest, EditingFromTheErrorEndsItWhenSaved) {
    Stock("Studio");
    CFtpErrorDlg dialog(1, 5);
    // The first visit to the settings is cancelled and the second accepted. Each needs its answer
    // set before the click on 1068 that opens them.
    WhenModal([](QDialog& settings) {
        QTest::mouseClick(Control<QPushButton>(settings, 2), Qt::LeftButton);
    });
    QTest::mouseClick(Control<QPushButton>(dialog, 1068), Qt::LeftButton);
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "cancelled settings keep it open";
    WhenModal([](QDialog& settings) {
        QTest::mouseClick(Control<QPushButton>(settings, 1), Qt::LeftButton);
    });
    QTest::mouseClick(Control<QPushButton>(dialog, 1068), Qt::LeftButton);
    // Accepting the settings is enough to end the error dialog, even though nothing was edited in
    // them.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
