// The filter and compression pages of the Preferences sheet: what they show
// from the stored values and the plug-in lists, and what OK stores; the sheet
// stores nothing while a page refuses its data.
#include "control/ControlRendering.h"
#include "control/VsmControlServices.h"
#include "control/dialogs/FilterPrefsDlg.h"
#include "control/dialogs/PlugInChoice.h"
#include "control/dialogs/PreferencesSheet.h"
#include "control/dialogs/VCCompression.h"
#include "foundation/Preferences.h"
#include "tests/control/dialogs/DialogTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <functional>

namespace {

using namespace vsm::dialogs;
using namespace vsm::test;

// The fixture deletes these values before each test, so a value left in the store by an earlier
// test cannot pass for one the page has just stored.
constexpr const char* kKeys[] = {"Modified", "Modified Days", "Created By",
                                 "User",     "Bit Depth",     "Sample Rate"};

class FilterPageTest : public ::testing::Test {
protected:
    FilterPageTest() : m_prefs(GetPreferences()) {
        for (const char* key : kKeys)
            m_prefs->DeleteValue(kFilteringSection, key);
    }
    // The fallback -99 stands for "nothing stored". It has to differ from -1, which the page
    // itself stores when a list has no current entry.
    int32_t Stored(const char* key) { return m_prefs->GetLong(kFilteringSection, key, -99); }

    CPreferences* m_prefs;
};

TEST_F(FilterPageTest, AFreshStoreShowsTheDefaults) {
    CFilterPrefsDlg page(m_prefs);
    EXPECT_FALSE(Control<QCheckBox>(page, 1133)->isChecked());
    auto* days = Control<QLineEdit>(page, 1134);
    EXPECT_EQ(days->text().toStdString(), "30");
    // The days field follows the check box: it is disabled while 1133 is clear, and the click at
    // the end of the test enables it.
    EXPECT_FALSE(days->isEnabled());
    EXPECT_TRUE(Control<QRadioButton>(page, 1129)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(page, 1130)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(page, 1132)->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(page, 1131)->isChecked());
    EXPECT_EQ(Control<QComboBox>(page, 1084)->currentText().toStdString(), "Any");
    EXPECT_EQ(Control<QComboBox>(page, 1083)->currentText().toStdString(), "Any");
    ClickMark(Control<QCheckBox>(page, 1133));
    EXPECT_TRUE(days->isEnabled());
}

TEST_F(FilterPageTest, OkStoresWhatThePageShows) {
    CFilterPrefsDlg page(m_prefs);
    page.show();
    ClickMark(Control<QCheckBox>(page, 1133));
    auto* days = Control<QLineEdit>(page, 1134);
    // The field already holds the default 30 and typed keys are added to it, so without clearing
    // it first the stored value would not be 7.
    days->clear();
    QTest::keyClicks(days, "7");
    // 1129 and 1132 are the defaults of the two pairs. Clicking their partners has to clear them,
    // and both pairs then store 0.
    ClickMark(Control<QRadioButton>(page, 1130));
    ClickMark(Control<QRadioButton>(page, 1131));
    EXPECT_FALSE(Control<QRadioButton>(page, 1129)->isChecked()) << "each pair excludes";
    EXPECT_FALSE(Control<QRadioButton>(page, 1132)->isChecked());
    // The lists store the index of the chosen entry, not its text, so the indexes 2 and 6 set here
    // come back unchanged as "Bit Depth" and "Sample Rate".
    Control<QComboBox>(page, 1084)->setCurrentIndex(2);
    Control<QComboBox>(page, 1083)->setCurrentIndex(6);
    page.OnOK();
    const std::pair<const char*, int32_t> expected[] = {{"Modified", 1},   {"Modified Days", 7},
                                                        {"Created By", 0}, {"User", 0},
                                                        {"Bit Depth", 2},  {"Sample Rate", 6}};
    for (auto [key, value] : expected)
        EXPECT_EQ(Stored(key), value) << key;
    // Unchecking keeps the days.
    ClickMark(Control<QCheckBox>(page, 1133));
    page.OnOK();
    EXPECT_EQ(Stored("Modified"), 0);
    EXPECT_EQ(Stored("Modified Days"), 7);
}

TEST_F(FilterPageTest, LettersStoreNoDaysAndUnknownIndexesStoreMinusOne) {
    // Both values lie beyond the ends of their lists. Index 6 can still be chosen in the sample
    // rate list, as the test above does, but 7 finds no entry, so nothing is selected. OK then
    // writes that -1 over the stored number.
    m_prefs->SetLong(kFilteringSection, "Bit Depth", 9);
    m_prefs->SetLong(kFilteringSection, "Sample Rate", 7);
    CFilterPrefsDlg page(m_prefs);
    EXPECT_EQ(Control<QComboBox>(page, 1084)->currentIndex(), -1);
    EXPECT_EQ(Control<QComboBox>(page, 1083)->currentIndex(), -1);
    auto* days = Control<QLineEdit>(page, 1134);
    // setText puts the text in without asking a validator, and OnOK is called on the page
    // directly, with no sheet to run the data check first. That is how letters get as far as being
    // stored, as 0.
    days->setText("two weeks");
    page.OnOK();
    EXPECT_EQ(Stored("Modified Days"), 0);
    EXPECT_EQ(Stored("Bit Depth"), -1);
    EXPECT_EQ(Stored("Sample Rate"), -1);
}

// Days that are no whole number in range keep the sheet open on the page,
// saying why, and store nothing; a number in range is stored.
TEST_F(FilterPageTest, DaysThatAreNoWholeNumberInRangeAreRefused) {
    AnsweringUiService ui;
    // The cases are digits that run into letters, letters alone, one below the lowest number, one
    // above the highest, and an empty field. A new sheet is built for each, so no case starts from
    // the text of the one before.
    for (const char* refused : {"99999999999abc-", "two weeks", "-1", "36501", ""}) {
        SCOPED_TRACE(refused);
        CPreferencesSheet sheet;
        sheet.AddPage(new CFilterPrefsDlg(m_prefs));
        sheet.show();
        ClickMark(Control<QCheckBox>(sheet, 1133));
        Control<QLineEdit>(sheet, 1134)->setText(refused);
        QTest::mouseClick(Control<QPushButton>(sheet, 1), Qt::LeftButton);
        EXPECT_TRUE(sheet.isVisible());
        // The whole list is compared, so this also checks that one press of OK shows exactly one
        // box.
        EXPECT_EQ(ui.boxes, std::vector<std::string>{
                                "box Please enter a number of days between 0 and 36500."});
        EXPECT_EQ(Stored("Modified Days"), -99) << "nothing stored";
        // The service outlives the loop's sheets. Without this the next case would find two boxes,
        // and the check after the loop would not find the list empty.
        ui.boxes.clear();
    }
    CPreferencesSheet sheet;
    sheet.AddPage(new CFilterPrefsDlg(m_prefs));
    sheet.show();
    // The upper limit itself is accepted and the blanks around the number are ignored. The check
    // box stays clear here, which shows that the days are stored whether or not the field is
    // enabled.
    Control<QLineEdit>(sheet, 1134)->setText(" 36500 ");
    QTest::mouseClick(Control<QPushButton>(sheet, 1), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(Stored("Modified Days"), 36500);
}

// A page whose data check fails until it is told otherwise, and which counts
// the values it was asked to store.
class RefusingPage : public CPropertyPage {
public:
    // The call is counted before the answer is given, so refused and accepted checks both add to
    // the count.
    bool Validate() override {
        ++checks;
        return accepts;
    }
    void OnOK() override { ++stores; }
    QString Title() const override { return "Refusing"; }

    // The page refuses from the start; a test that needs it to pass has to set this first.
    bool accepts = false;
    int checks = 0;
    int stores = 0;
};

// These are two of the ids that IsHiddenPlugIn knows. They differ only in their last byte, so the
// ids have to be compared whole.
const CVesmarId kHiddenB(0xA63BD360, 0xB21D11D2, 0xBD7E0060, 0x979C492B);
const CVesmarId kHiddenD(0xA63BD360, 0xB21D11D2, 0xBD7E0060, 0x979C492D);
const CVesmarId kZeta(1, 0, 0, 1), kAlpha(1, 0, 0, 2), kTwin(1, 0, 0, 3), kTwinPreview(1, 0, 0, 4);

class CompressionPageTest : public ::testing::Test {
protected:
    // The order of these calls matters. The number after # in a recorded call is the plug-in's
    // position here, counted from 0: kTwinPreview is Twin#2, kAlpha is alpha#3, and kTwin would be
    // Twin#5. The numbers in braces are the classes a plug-in serves; list 1027 shows class 2 and
    // list 1028 class 3.
    CompressionPageTest() {
        m_services.AddPlugIn(kZeta, "Zeta", {2});
        m_services.AddPlugIn(kHiddenB, "Retired B", {2, 3});
        m_services.AddPlugIn(kTwinPreview, "Twin", {3});
        m_services.AddPlugIn(kAlpha, "alpha", {2});
        m_services.AddPlugIn(kHiddenD, "Retired D", {2});
        m_services.AddPlugIn(kTwin, "Twin", {2});
    }
    RecordingControlServices m_services;
};

TEST_F(CompressionPageTest, ListsSortedNamesWithoutTheRetiredIds) {
    // The default has to be set before the page is built, because the selection is checked
    // straight after construction.
    m_services.defaults[2] = kZeta;
    CVCCompression page(m_services);
    auto* standard = Control<QComboBox>(page, 1027);
    auto* preview = Control<QComboBox>(page, 1028);
    // Sorting ignores case. A plain byte comparison would put "alpha" behind "Twin" and "Zeta",
    // since capitals come before small letters.
    EXPECT_EQ(Items(standard), (std::vector<std::string>{"alpha", "Twin", "Zeta"}));
    EXPECT_EQ(standard->currentText().toStdString(), "Zeta") << "the class's default";
    EXPECT_EQ(Items(preview), std::vector<std::string>{"Twin"});
    EXPECT_EQ(preview->currentText().toStdString(), "Twin") << "no default: the first";
    EXPECT_FALSE(IsHiddenPlugIn(kZeta));
    EXPECT_TRUE(IsHiddenPlugIn(kHiddenB));
    EXPECT_TRUE(IsHiddenPlugIn(kHiddenD));
}

TEST_F(CompressionPageTest, SettingsAndOkUseTheFirstPlugInOfTheName) {
    CVCCompression page(m_services);
    EXPECT_FALSE(page.IsModified());
    Choose(Control<QComboBox>(page, 1027), "Twin");
    // Button 1031 opens the settings for class 2 and 1030 those for class 3. The recorded calls
    // keep this order, and OnOK then adds one SetDefaultPlugIn for each class.
    QTest::mouseClick(Control<QPushButton>(page, 1031), Qt::LeftButton);
    QTest::mouseClick(Control<QPushButton>(page, 1030), Qt::LeftButton);
    EXPECT_TRUE(page.IsModified());
    page.OnOK();
    // "Twin" #2 serves the preview class only; the first of the name wins.
    EXPECT_EQ(m_services.calls,
              (std::vector<std::string>{"SelectRenderParameters Twin#2 2",
                                        "SelectRenderParameters Twin#2 3",
                                        "SetDefaultPlugIn Twin#2 2", "SetDefaultPlugIn Twin#2 3"}));
}

// Apply comes alive with a page marked modified ("Settings..."), stores the
// changed pages, and leaves the sheet open with Apply spent.
TEST_F(CompressionPageTest, ApplyStoresAModifiedSheetAndKeepsItOpen) {
    CPreferencesSheet sheet;
    sheet.AddPage(new CVCCompression(m_services));
    auto* refusing = new RefusingPage;
    refusing->accepts = true;
    sheet.AddPage(refusing);
    sheet.show();
    auto* apply = Control<QPushButton>(sheet, ID_APPLY_NOW);
    EXPECT_EQ(apply->text().toStdString(), "Apply");
    EXPECT_FALSE(apply->isEnabled());
    QTest::mouseClick(Control<QPushButton>(sheet, 1031), Qt::LeftButton);
    ASSERT_TRUE(apply->isEnabled());
    // The settings button has just recorded a SelectRenderParameters call. Dropping it lets the
    // checks below see only what Apply causes.
    m_services.calls.clear();
    // Apply stores only pages marked as modified, so without this mark the page's count of stores
    // would stay at 0.
    refusing->SetModified();

    refusing->accepts = false;
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_TRUE(m_services.calls.empty()) << "a refused page stores nothing of any page";
    EXPECT_EQ(sheet.Tabs()->currentWidget(), refusing);
    EXPECT_TRUE(apply->isEnabled());

    refusing->accepts = true;
    // No default was set for either class, so each list stands at its first name: alpha for class
    // 2 and Twin for class 3. Those are the choices stored.
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(m_services.calls, (std::vector<std::string>{"SetDefaultPlugIn alpha#3 2",
                                                          "SetDefaultPlugIn Twin#2 3"}));
    EXPECT_EQ(refusing->stores, 1);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(apply->isEnabled());
    for (CPropertyPage* page : sheet.Pages())
        EXPECT_FALSE(page->IsModified());
    // A new mark after Apply has to enable the button again, so the sheet must go on listening to
    // its pages once they have been stored.
    refusing->SetModified();
    EXPECT_TRUE(apply->isEnabled());
}

TEST(CompressionPage, AClassWithoutPlugInsIsDisabled) {
    RecordingControlServices services;
    services.AddPlugIn(kAlpha, "alpha", {2});
    // The only plug-in of class 3 is a hidden one, so its list ends up empty. The list and its
    // settings button are then disabled, and OK stores a default for class 2 alone.
    services.AddPlugIn(kHiddenD, "Retired D", {3});
    CVCCompression page(services);
    EXPECT_TRUE(Control<QWidget>(page, 1027)->isEnabled());
    EXPECT_FALSE(Control<QWidget>(page, 1028)->isEnabled());
    EXPECT_FALSE(Control<QWidget>(page, 1030)->isEnabled());
    page.OnOK();
    EXPECT_EQ(services.calls, std::vector<std::string>{"SetDefaultPlugIn alpha#0 2"});
}

// The installed codec through the control services and the rendering host:
// listed by name, and the choice kept for the next compression.
TEST(CompressionPage, ListsTheInstalledCodecAndKeepsTheChoice) {
    CVsmControlServices services;
    CVCCompression page(services);
    auto* standard = Control<QComboBox>(page, 1027);
    // findText gives -1 when no entry matches. The test stops here in that case, because
    // everything below needs the codec.
    ASSERT_GE(standard->findText("QuibCodec"), 0)
        << "listed: " << ::testing::PrintToString(Items(standard));
    for (const std::string& name : Items(standard))
        EXPECT_FALSE(IsHiddenPlugIn(FindPlugInByName(services, name)->id)) << name;
    Choose(standard, "QuibCodec");
    page.OnOK();
    const auto codec = FindPlugInByName(services, "QuibCodec");
    ASSERT_TRUE(codec);
    // A new rendering host (the next start) compresses with the stored choice.
    ControlRendering::Stop();
    ASSERT_TRUE(ControlRendering::Start());
    CVesmarId chosen(0, 0, 0, 0);
    ASSERT_TRUE(services.GetDefaultPlugIn(kStandardRenderClass, &chosen));
    EXPECT_EQ(chosen, codec->id);

    // This test does not use the filter fixture, so it clears the values itself before building a
    // filter page. The sheet is never confirmed; only its title and the tab titles, in the order
    // of AddPage, are checked.
    for (const char* key : kKeys)
        GetPreferences()->DeleteValue(kFilteringSection, key);
    CPreferencesSheet sheet;
    sheet.AddPage(new CVCCompression(services));
    sheet.AddPage(new CFilterPrefsDlg(GetPreferences()));
    EXPECT_EQ(sheet.windowTitle().toStdString(), "Preferences");
    EXPECT_EQ(sheet.Tabs()->tabText(0).toStdString(), "Compression Preferences");
    EXPECT_EQ(sheet.Tabs()->tabText(1).toStdString(), "Filter Preferences");
}

// Any change on the filter page brings Apply alive; Apply on another page
// stores only what was changed.
TEST_F(FilterPageTest, ApplyComesAliveWithAChangeAndStoresOnlyChangedPages) {
    // Each case makes one change on the filter page and names the value that Apply must then have
    // stored.
    const struct {
        const char* what;
        std::function<void(CPreferencesSheet&)> change;
        const char* key;
        int32_t stored;
    } cases[] = {
        {"the modified mark",
         [](CPreferencesSheet& sheet) { ClickMark(Control<QCheckBox>(sheet, 1133)); }, "Modified",
         1},
        {"a radio button",
         [](CPreferencesSheet& sheet) {
             QTest::mouseClick(Control<QRadioButton>(sheet, 1130), Qt::LeftButton);
         },
         "Created By", 0},
        {"the days typed",
         [](CPreferencesSheet& sheet) {
             ClickMark(Control<QCheckBox>(sheet, 1133));
             // The field is not cleared first, so the 5 is added to the default 30 and 305 is
             // stored.
             QTest::keyClicks(Control<QLineEdit>(sheet, 1134), "5");
         },
         "Modified Days", 305},
        {"a list's choice",
         [](CPreferencesSheet& sheet) {
             auto* list = Control<QComboBox>(sheet, 1084);
             list->setCurrentIndex(1);
             // Setting the index from code does not emit activated, which Qt sends only for a
             // choice made by the user. The signal is emitted by hand to stand for that choice.
             emit list->activated(1);
         },
         "Bit Depth", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has to start from the defaults; the days case, for one, relies on finding 30
        // in the field.
        for (const char* key : kKeys)
            m_prefs->DeleteValue(kFilteringSection, key);
        CPreferencesSheet sheet;
        auto* other = new RefusingPage;
        other->accepts = true;
        sheet.AddPage(other);
        sheet.AddPage(new CFilterPrefsDlg(m_prefs));
        sheet.show();
        auto* apply = Control<QPushButton>(sheet, ID_APPLY_NOW);
        EXPECT_FALSE(apply->isEnabled());
        sheet.Tabs()->setCurrentIndex(1);
        c.change(sheet);
        ASSERT_TRUE(apply->isEnabled());
        // Apply is pressed with the other page in front, so the filter page must be stored because
        // it was changed and not because it is the current tab.
        sheet.Tabs()->setCurrentIndex(0);
        QTest::mouseClick(apply, Qt::LeftButton);
        EXPECT_EQ(Stored(c.key), c.stored);
        EXPECT_EQ(other->stores, 0) << "an unchanged page is not applied";
        EXPECT_FALSE(apply->isEnabled());
    }
}

TEST_F(FilterPageTest, ARefusedPageKeepsTheSheetOpenOnItAndNoPageStores) {
    CPreferencesSheet sheet;
    auto* refusing = new RefusingPage;
    sheet.AddPage(refusing);
    sheet.AddPage(new CFilterPrefsDlg(m_prefs));
    sheet.show();
    // The sheet starts on the second tab, so index 0 after OK can only come from the sheet turning
    // to the refused page.
    sheet.Tabs()->setCurrentIndex(1);
    ClickMark(Control<QCheckBox>(sheet, 1133));
    auto* ok = Control<QPushButton>(sheet, 1);

    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.Tabs()->currentIndex(), 0) << "the refused page is shown";
    EXPECT_EQ(refusing->stores, 0);
    EXPECT_EQ(Stored("Modified"), -99) << "the filter page stored beside a refused page";

    refusing->accepts = true;
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // One check was refused and one accepted. The page was never marked as modified, yet OK both
    // checks and stores it; only Apply leaves unchanged pages out.
    EXPECT_EQ(refusing->checks, 2);
    EXPECT_EQ(refusing->stores, 1);
    EXPECT_EQ(Stored("Modified"), 1);
}

} // namespace
