// The send wizard's pages against a recording controller: what enables Next
// and "Start &Delivery", what each page hands the controller, Back, Cancel
// and the address book.
#include "delivery/windows/SendWizard.h"
#include "delivery/windows/SendWizPages.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "platform/ui/UiThreadCheck.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace pui = vsm::platform::ui;
using vsm::test::TempFolder;

// Writes the calls that tell it something into one list as text, so a test can compare their order
// and arguments in one step. The questions the pages ask are answered from the public fields,
// which a test sets beforehand, and leave no entry.
class RecordingController final : public ISendWizardController {
public:
    // In the order made. Tests clear it just before a step to check what that step alone causes.
    std::vector<std::string> calls;
    std::string source;
    // Used twice: it caps LimitRecipients and is the number page two shows in its text.
    int32_t limit = 3;
    std::string summary = "Delivery: Song\nKeys: ...";
    std::vector<std::string> leftOut;

    void SetSourcePath(const std::string& path) override {
        calls.push_back("SetSourcePath " + path);
        // Kept as well as recorded, so that SourcePath() gives back what the page chose.
        source = path;
    }
    // One address per '@', none when a word lacks it, as the scanner counts.
    int32_t LimitRecipients(const std::string& text) override {
        int32_t count = 0;
        std::string word;
        for (char c : text + " ") {
            if (c == ' ' || c == ',' || c == '\n') {
                if (!word.empty() && word.find('@') == std::string::npos)
                    return 0;
                // Separators in a row leave an empty word, which must not count as an address.
                count += word.empty() ? 0 : 1;
                word.clear();
            } else {
                word += c;
            }
        }
        // Five good addresses give 3 with the default limit; a result of 0 is what keeps Next
        // disabled.
        return std::min(count, limit);
    }
    int32_t RecipientLimit() override { return limit; }
    std::string UserName() override { return "ann"; }
    void SetSenderName(const std::string& sender) override { calls.push_back("sender " + sender); }
    std::string SourcePath() override { return source; }
    void RequestPrice(const std::string& recipients, const std::string& message) override {
        // Recipients and message are joined by " | ", so one entry shows both exactly as the page
        // passed them on.
        calls.push_back("RequestPrice " + recipients + " | " + message);
    }
    std::vector<std::string> LeftOutLinks() override { return leftOut; }
    std::string MakeSendSummary() override { return summary; }
    void SetKeyInEmail(bool keyInEmail) override {
        calls.push_back(keyInEmail ? "key in mail" : "key not in mail");
    }
    void SetSummaryUnsaved(bool unsaved) override {
        calls.push_back(unsaved ? "summary unsaved" : "summary saved");
    }
    void StartDelivery() override { calls.push_back("StartDelivery"); }
    void Logoff(bool showLogon) override {
        calls.push_back(showLogon ? "Logoff with logon" : "Logoff");
    }
};

// Each test gets a fresh sheet, already shown on page one, over a recording controller and empty
// hooks. Nothing is packed here by the fixture: tests report the packed size themselves, and
// likewise call page three when a price is meant to have come in.
class SendWizardTest : public ::testing::Test {
protected:
    SendWizardTest() : sheet(controller, hooks) {
        fs::create_directory(folder.file("Song"));
        std::ofstream(folder.file("Song/take1.wav")) << "RIFF";
        // Shown at once, because the tests ask isVisible() and send keys to controls that need the
        // focus.
        sheet.show();
    }

    QAbstractButton* Button(QWizard::WizardButton which) { return sheet.button(which); }
    bool NextEnabled() { return Button(QWizard::NextButton)->isEnabled(); }
    bool FinishEnabled() { return Button(QWizard::FinishButton)->isEnabled(); }
    // Searches from the sheet, not from the current page, so a test can look at page three's
    // summary after it has gone back to page two.
    template <typename T> T* Control(int id) { return pui::findControl<T>(&sheet, id); }

    // Page 1 done: the folder chosen and packed.
    void PackSong() {
        sheet.Page1()->Start(folder.file("Song"));
        // The packed size is handed in directly; until it arrives, Next stays disabled even though
        // a folder is chosen.
        sheet.Page1()->OnPackComplete(4096);
    }
    // Typed key by key rather than set, so that the box's own key handling runs. Calls add up:
    // "bob" followed by "@example.org" leaves one address.
    void TypeRecipients(const QString& text) {
        auto* box = Control<QPlainTextEdit>(CSendWizPage2::kRecipientsId);
        box->setFocus();
        QTest::keyClicks(box, text);
    }

    // The order of these members matters: the sheet is built from the controller and the hooks, so
    // it stands last and is destroyed first.
    TempFolder folder;
    RecordingController controller;
    SendWizardHooks hooks;
    CSendWizardSheet sheet;
};

TEST_F(SendWizardTest, PageOneWaitsForAChoiceAndForItsPackedSize) {
    EXPECT_EQ(sheet.windowTitle(), "Send Wizard Page 1");
    EXPECT_FALSE(NextEnabled()) << "nothing chosen yet";

    // The trailing slash tests the name: "…/Song/" must still show "Song", while the controller
    // gets the path just as it was given.
    sheet.Page1()->Start(folder.file("Song") + "/");
    EXPECT_EQ(Control<QLabel>(CSendWizPage1::kNameId)->text(), "Song");
    // A path from the command line shows its picture as a chosen one does.
    EXPECT_FALSE(Control<QLabel>(CSendWizPage1::kIconId)->pixmap().isNull());
    EXPECT_EQ(controller.calls,
              std::vector<std::string>{"SetSourcePath " + folder.file("Song") + "/"});
    EXPECT_FALSE(NextEnabled()) << "packing";

    sheet.Page1()->SetProcessingText("take1.wav");
    EXPECT_EQ(Control<QLabel>(CSendWizPage1::kTextId)->text(), "Processing take1.wav");
    sheet.Page1()->OnPackComplete(4096);
    EXPECT_TRUE(NextEnabled());
    // Only the start and the end of the text are checked, which leaves the wording of the size
    // open.
    EXPECT_TRUE(Control<QLabel>(CSendWizPage1::kTextId)->text().startsWith("Your delivery is "));
    EXPECT_TRUE(
        Control<QLabel>(CSendWizPage1::kTextId)->text().endsWith("\nClick Next to continue."));
}

TEST_F(SendWizardTest, ADropTakesTheFirstPathOnly) {
    std::ofstream(folder.file("other.txt")) << "x";
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.file("Song"))),
                  QUrl::fromLocalFile(QString::fromStdString(folder.file("other.txt")))});
    // Entered first: the drop goes where the drag was taken.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet.Page1(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The data offers two paths, yet the controller must hear of "Song" alone, in a single call.
    QApplication::sendEvent(sheet.Page1(), &drop);
    EXPECT_EQ(controller.calls, std::vector<std::string>{"SetSourcePath " + folder.file("Song")});
    EXPECT_EQ(sheet.Page1()->Name(), "Song");
    EXPECT_FALSE(NextEnabled()) << "a new choice packs first";
}

TEST_F(SendWizardTest, PageTwoCutsTheSenderAndNeedsWellFormedRecipients) {
    PackSong();
    sheet.next();
    EXPECT_EQ(Control<QLabel>(CSendWizPage2::kLimitTextId)->text(),
              "Enter up to 3 email addresses, separated by spaces, commas, semicolons, or "
              "carriage returns.");
    auto* sender = Control<QLineEdit>(CSendWizPage2::kSenderId);
    // The box starts with the controller's user name, so it has to be cleared before the length is
    // tried out.
    EXPECT_EQ(sender->text(), "ann");
    sender->clear();
    // Sixty letters are typed and the last ten are dropped; the same fifty reach the controller at
    // the end of the test.
    QTest::keyClicks(sender, QString(60, 'x'));
    EXPECT_EQ(sender->text().size(), 50);
    EXPECT_FALSE(NextEnabled()) << "no recipients";
    EXPECT_TRUE(Button(QWizard::BackButton)->isEnabled());

    // A word without '@' makes LimitRecipients return 0, so a half-typed address keeps Next off.
    TypeRecipients("bob");
    EXPECT_FALSE(NextEnabled()) << "a malformed address";
    TypeRecipients("@example.org");
    // In many dialogs Return presses the default button. Here it must stay in the box, as it is
    // one of the separators the page names.
    QTest::keyClick(Control<QPlainTextEdit>(CSendWizPage2::kRecipientsId), Qt::Key_Return);
    EXPECT_EQ(sheet.currentId(), 1) << "Return makes a new line, not the next page";
    TypeRecipients("amy@example.org");
    // Two addresses now stand on two lines, within the limit of three.
    EXPECT_TRUE(NextEnabled());

    // A lost link overrides good recipients; once it is back, Next must return to what the
    // recipients allow without any more typing.
    sheet.Page2()->SetReconnecting(true);
    EXPECT_FALSE(NextEnabled());
    EXPECT_TRUE(pui::findControl<QLabel>(sheet.Page2(), 1168)->isVisible());
    sheet.Page2()->SetReconnecting(false);
    EXPECT_TRUE(NextEnabled());

    Control<QPlainTextEdit>(CSendWizPage2::kMessageId)->setPlainText("for you");
    // Drops the calls made so far, so the comparison below covers only the step to page three.
    controller.calls.clear();
    sheet.next();
    // The sender is handed over before the price is asked for, and the recipients keep the line
    // break that was typed.
    EXPECT_EQ(controller.calls, (std::vector<std::string>{
                                    "sender " + std::string(50, 'x'),
                                    "RequestPrice bob@example.org\namy@example.org | for you"}));
}

TEST_F(SendWizardTest, TheAddressBookPutsItsPicksBeforeTheTypedText) {
    hooks.pickAddresses = [] { return std::vector<std::string>{"a@x.org", "b@x.org"}; };
    // The fixture's own sheet was built while the hooks were empty, so another is made now that
    // the picker is in place.
    CSendWizardSheet withBook(controller, hooks);
    withBook.show();
    withBook.Page1()->Start(folder.file("Song"));
    withBook.Page1()->OnPackComplete(1);
    withBook.next();
    auto* recipients = pui::findControl<QPlainTextEdit>(&withBook, CSendWizPage2::kRecipientsId);
    recipients->setPlainText("c@x.org");
    pui::findControl<QPushButton>(&withBook, CSendWizPage2::kAddressBookId)->click();
    EXPECT_EQ(recipients->toPlainText(), "a@x.org, b@x.org, c@x.org");
    EXPECT_TRUE(withBook.button(QWizard::NextButton)->isEnabled());

    // A book that fails adds nothing and leaves the page usable.
    hooks.pickAddresses = []() -> std::vector<std::string> { throw std::runtime_error("x"); };
    CSendWizardSheet failing(controller, hooks);
    failing.show();
    failing.Page1()->Start(folder.file("Song"));
    failing.Page1()->OnPackComplete(1);
    failing.next();
    // The page has to stop the picker's exception itself: if it left click(), the test would fail
    // with an error and the checks below would not run.
    pui::findControl<QPushButton>(&failing, CSendWizPage2::kAddressBookId)->click();
    EXPECT_TRUE(pui::findControl<QPlainTextEdit>(&failing, CSendWizPage2::kRecipientsId)
                    ->toPlainText()
                    .isEmpty());
    EXPECT_TRUE(failing.button(QWizard::BackButton)->isEnabled());
}

TEST_F(SendWizardTest, StartDeliveryWaitsForTheSummaryAndBackClearsIt) {
    PackSong();
    sheet.next();
    TypeRecipients("bob@example.org");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), 2);
    EXPECT_EQ(Button(QWizard::FinishButton)->text(), "Start &Delivery");
    // Moving to page three asks for the price, but the summary box is still empty, so there is
    // nothing the user could agree to.
    EXPECT_FALSE(FinishEnabled()) << "no price yet";
    EXPECT_FALSE(Control<QPushButton>(CSendWizPage3::kSaveId)->isEnabled());

    // Carries no text itself: the page fetches it from the controller's MakeSendSummary(), which
    // is why the box is compared with controller.summary.
    sheet.Page3()->RefreshSummary();
    EXPECT_TRUE(FinishEnabled());
    EXPECT_EQ(Control<QPlainTextEdit>(CSendWizPage3::kSummaryId)->toPlainText().toStdString(),
              controller.summary);
    EXPECT_TRUE(Control<QPushButton>(CSendWizPage3::kSaveId)->isEnabled());

    sheet.back();
    // The old summary must go, as the recipients may change on page two and its price would no
    // longer fit them.
    EXPECT_TRUE(Control<QPlainTextEdit>(CSendWizPage3::kSummaryId)->toPlainText().isEmpty());
    controller.calls.clear();
    sheet.next();
    // The two calls are the sender and RequestPrice, the pair that leaving page two makes.
    EXPECT_EQ(controller.calls.size(), 2u) << "a new price is asked for";
    EXPECT_FALSE(FinishEnabled()) << "until the new summary arrives";
    sheet.Page3()->RefreshSummary();

    // The box starts out checked, so one click asks for the key to be kept out of the mail.
    Control<QAbstractButton>(CSendWizPage3::kKeyBoxId)->click(); // unchecked
    controller.calls.clear();
    Button(QWizard::FinishButton)->click();
    // The choice about the key must reach the controller before the start, or the delivery would
    // begin without it.
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"key not in mail", "StartDelivery"}));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// Start Delivery takes Next's place: a double click on Next whose price came
// at once must not spend it unseen. The second press of that double click
// reaches Start Delivery as a double-click event; a single click still starts.
TEST_F(SendWizardTest, TheSecondPressOfADoubleClickOnNextNeverStartsTheDelivery) {
    PackSong();
    sheet.next();
    TypeRecipients("bob@example.org");
    QAbstractButton* next = Button(QWizard::NextButton);
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_EQ(sheet.currentId(), 2);
    // The price comes in between the two presses, which enables Start Delivery just in time for
    // the second one.
    sheet.Page3()->RefreshSummary();
    QAbstractButton* start = Button(QWizard::FinishButton);
    ASSERT_TRUE(start->isEnabled());
    ASSERT_TRUE(start->isVisible());

    const QPointF at = start->rect().center();
    // By default a Qt widget treats a double-click event as another press, so a plain button would
    // go down here and be clicked by the release that follows.
    QMouseEvent second(QEvent::MouseButtonDblClick, at, start->mapToGlobal(at), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(start, &second);
    QMouseEvent release(QEvent::MouseButtonRelease, at, start->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(start, &release);
    EXPECT_EQ(std::count(controller.calls.begin(), controller.calls.end(), "StartDelivery"), 0);
    EXPECT_EQ(sheet.currentId(), 2) << "the summary stays in view";

    // The counterpart: an ordinary click must still start the delivery, exactly once.
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_EQ(std::count(controller.calls.begin(), controller.calls.end(), "StartDelivery"), 1);
}

// Return in the sender box goes on to the price, as Next does. A Return that
// is held (the keyboard repeats it) or struck again as the price comes in
// lands on page three too: it must not spend the delivery unseen. Start
// Delivery is pressed on purpose: a click, its key, or Return once the user
// has moved onto it.
TEST_F(SendWizardTest, AReturnOnPageTwoHeldOrStruckAgainNeverStartsTheDelivery) {
    struct Case {
        const char* what;
        bool onNext; // the user had moved onto Next; otherwise in the sender box
        Qt::Key key;
        // Sets the event's auto-repeat flag, which tells a held key from one struck again. Both
        // must be ignored, so a check of that flag alone would not be enough.
        bool repeated;
    };
    const Case cases[] = {
        {"Return held", false, Qt::Key_Return, true},
        {"Return struck again", false, Qt::Key_Return, false},
        {"Enter struck again", false, Qt::Key_Enter, false},
        {"Return held on Next", true, Qt::Key_Return, true},
        {"Return struck again on Next", true, Qt::Key_Return, false},
    };
    for (const Case& c : cases) {
        // A controller and wizard for each case, because each case ends by starting its delivery,
        // which closes that wizard's run.
        RecordingController priced;
        CSendWizardSheet wizard(priced, hooks);
        wizard.show();
        wizard.Page1()->Start(folder.file("Song"));
        wizard.Page1()->OnPackComplete(4096);
        wizard.next();
        auto* recipients = pui::findControl<QPlainTextEdit>(&wizard, CSendWizPage2::kRecipientsId);
        recipients->setPlainText("bob@example.org");
        QWidget* pressed = c.onNext
                               ? static_cast<QWidget*>(wizard.button(QWizard::NextButton))
                               : pui::findControl<QLineEdit>(&wizard, CSendWizPage2::kSenderId);
        pressed->setFocus();
        // The first Return is a real one, and must move on from either place.
        QTest::keyClick(pressed, Qt::Key_Return);
        ASSERT_EQ(wizard.currentId(), 2) << c.what << ": Return goes on to the price";
        wizard.Page3()->RefreshSummary(); // the price came at once
        QAbstractButton* start = wizard.button(QWizard::FinishButton);
        ASSERT_TRUE(start->isEnabled()) << c.what;

        // The further keys go to wherever the focus has landed after the page change, as they
        // would from a keyboard; the wizard itself takes them if no widget in it has the focus.
        QWidget* focus = wizard.focusWidget() ? wizard.focusWidget() : &wizard;
        const QString text = "\r";
        // Three presses, so that ignoring just the first one on page three would not pass.
        for (int repeat = 0; repeat < 3; ++repeat) {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, text, c.repeated);
            QApplication::sendEvent(focus, &press);
            QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, text, c.repeated);
            QApplication::sendEvent(focus, &release);
        }
        EXPECT_EQ(std::count(priced.calls.begin(), priced.calls.end(), "StartDelivery"), 0)
            << c.what;
        EXPECT_EQ(wizard.currentId(), 2) << c.what << ": the summary stays in view";
        // A started delivery would also close the wizard, so that it is still open confirms that
        // nothing went off.
        EXPECT_TRUE(wizard.isVisible()) << c.what;

        // Moving the focus onto the button is what makes the same key count as meant.
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Return);
        EXPECT_EQ(std::count(priced.calls.begin(), priced.calls.end(), "StartDelivery"), 1)
            << c.what << ": Return on Start Delivery itself starts it";
    }
}

TEST_F(SendWizardTest, ARefusedPriceIsShownOnPageThreeAndBackLeadsToTheRecipients) {
    PackSong();
    sheet.next();
    TypeRecipients("bob@example.org");
    sheet.next();
    ASSERT_EQ(sheet.currentId(), 2);
    const std::string refusal = "The server refused to price this delivery: No price today";
    // The refusal takes the summary's place in the box but does not count as one: both Start
    // Delivery and saving stay disabled.
    sheet.Page3()->ShowPriceRefused(refusal);
    EXPECT_EQ(Control<QPlainTextEdit>(CSendWizPage3::kSummaryId)->toPlainText().toStdString(),
              refusal);
    EXPECT_FALSE(FinishEnabled()) << "nothing to start without a price";
    EXPECT_FALSE(Control<QPushButton>(CSendWizPage3::kSaveId)->isEnabled());
    EXPECT_TRUE(Button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(vsm::test::SaveScreenshot(sheet, "send-wizard-price-refused"));

    Button(QWizard::BackButton)->click();
    EXPECT_EQ(sheet.currentId(), 1);
    controller.calls.clear();
    sheet.next();
    EXPECT_EQ(controller.calls.size(), 2u) << "a new price is asked for";
    // A refusal must not stick: once a later price brings a summary, the start is allowed again.
    sheet.Page3()->RefreshSummary();
    EXPECT_TRUE(FinishEnabled());
}

TEST_F(SendWizardTest, PageOneNamesTheLinksLeftOutBeforeThePrice) {
    // Filled in before PackSong(), because page one has composed its note by the time that
    // returns. Seven names are given: the first five are written out, and 7 - 5 leaves "2 more".
    controller.leftOut = {"sub/loop.wav", "b", "c", "d", "e", "f", "g"};
    PackSong();
    const auto* leftOut = sheet.findChild<QLabel*>("leftOut");
    ASSERT_NE(leftOut, nullptr);
    EXPECT_TRUE(leftOut->isVisible());
    EXPECT_EQ(leftOut->text(), "Links are not delivered; left out: sub/loop.wav, b, c, d, e and 2 "
                               "more (the summary names them all).");
    // The note has a label of its own and must not push out the usual text about the size.
    EXPECT_TRUE(
        Control<QLabel>(CSendWizPage1::kTextId)->text().endsWith("\nClick Next to continue."));
    EXPECT_TRUE(vsm::test::SaveScreenshot(sheet, "send-wizard-links-left-out"));
}

// A file's name is outside text: its markup shows as typed and a bidi
// override shows as a mark, on the page's name and in the links left out.
TEST_F(SendWizardTest, PageOneShowsTheNamesItWasGivenAsTheyAre) {
    // UTF-8 for U+202E, the right-to-left override, and U+FFFD, the replacement character.
    // Unreplaced, the override would make "vaw.exe" read as "exe.wav" and so hide what kind of
    // file it is.
    const std::string override = "\xE2\x80\xAE", mark = "\xEF\xBF\xBD";
    controller.leftOut = {"<b>loop</b>" + override + "vaw.exe"};
    // The tag is left open on purpose: the slash of a closing tag would split the path, and only
    // the part after it would be the name.
    sheet.Page1()->Start(folder.file("<i>D&amp;" + override + "gnp.exe"));
    sheet.Page1()->OnPackComplete(4096);
    const auto* name = Control<QLabel>(CSendWizPage1::kNameId);
    const auto* leftOut = sheet.findChild<QLabel*>("leftOut");
    ASSERT_NE(leftOut, nullptr);
    // Left to its default, a QLabel guesses the format from the text and could render these tags
    // instead of showing them.
    for (const QLabel* label : {name, leftOut})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(name->text().toStdString(), "<i>D&amp;" + mark + "gnp.exe");
    EXPECT_NE(leftOut->text().toStdString().find("<b>loop</b>" + mark + "vaw.exe"),
              std::string::npos)
        << leftOut->text().toStdString();

    // The summary names it again on page 3, its lines kept.
    controller.summary = "Name:  <i>D&amp;" + override + "gnp.exe\r\nSize:  4 KB\r\n";
    sheet.next();
    TypeRecipients("bob@example.org");
    sheet.next();
    sheet.Page3()->RefreshSummary();
    // The override is replaced here too, while the line breaks survive: each "\r\n" reads back
    // from the box as a single "\n".
    EXPECT_EQ(Control<QPlainTextEdit>(CSendWizPage3::kSummaryId)->toPlainText().toStdString(),
              "Name:  <i>D&amp;" + mark + "gnp.exe\nSize:  4 KB\n");
}

TEST_F(SendWizardTest, SaveSummaryWritesTheSummaryNamedAfterTheSource) {
    // Answers the save question with the suggested name inside the test's folder and remembers
    // that name. The other questions get a plain refusal, so no window opens.
    class SavingUi final : public pui::IUiService {
    public:
        std::string folder;
        std::string suggested;
        void Tell(const std::string&, const std::string&, pui::BoxIcon) override {}
        pui::BoxReply Ask(const std::string&, const std::string&, pui::BoxChoice,
                          pui::BoxIcon) override {
            return pui::BoxReply::No;
        }
        std::optional<std::string> ChooseSaveFile(const pui::SaveFileRequest& request) override {
            suggested = request.suggestedName;
            return folder + "/" + suggested;
        }
        std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
            return std::nullopt;
        }
    } ui;
    ui.folder = folder.path();
    // The service is a pointer to a local object, so it has to be taken out again below before ui
    // goes out of scope.
    pui::setUiService(&ui);
    PackSong();
    sheet.next();
    TypeRecipients("bob@example.org");
    sheet.next();
    sheet.Page3()->RefreshSummary();
    Control<QPushButton>(CSendWizPage3::kSaveId)->click();
    pui::setUiService(nullptr);
    // The name is the source's, "Song", followed by " Summary.txt".
    EXPECT_EQ(ui.suggested, "Song Summary.txt");
    std::ifstream saved(folder.file("Song Summary.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), controller.summary);
    EXPECT_TRUE(sheet.Page3()->SummarySaved());
    // The controller hears of the save last, so it knows the summary is no longer unsaved.
    EXPECT_EQ(controller.calls.back(), "summary saved");
}

TEST_F(SendWizardTest, ChooseTakesTheFolderWithoutItsTrailingSlash) {
    // The answer is set up before the click on Choose, since the modal dialog keeps that click
    // from returning until it is closed.
    vsm::test::WhenModal([this](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Please choose the folder or file for your delivery");
        auto* box = pui::findControl<QLineEdit>(&dialog, 181);
        box->setText(QString::fromStdString(folder.file("Song") + "/"));
        pui::findControl<QPushButton>(&dialog, 182)->click();
    });
    Control<QPushButton>(CSendWizPage1::kChooseId)->click();
    EXPECT_EQ(sheet.Page1()->Name(), "Song");
    // Unlike a path passed straight to Start(), one typed in this dialog loses its slash before
    // the controller gets it.
    EXPECT_EQ(controller.calls, std::vector<std::string>{"SetSourcePath " + folder.file("Song")});
    EXPECT_FALSE(NextEnabled());
}

TEST_F(SendWizardTest, ReconnectingHoldsStartDeliveryBack) {
    PackSong();
    sheet.next();
    TypeRecipients("bob@example.org");
    sheet.next();
    sheet.Page3()->RefreshSummary();
    ASSERT_TRUE(FinishEnabled());
    // The summary is already there, so only the lost link can be what disables the start.
    sheet.Page3()->SetReconnecting(true);
    EXPECT_FALSE(FinishEnabled());
    EXPECT_TRUE(Button(QWizard::BackButton)->isEnabled());
    sheet.Page3()->SetReconnecting(false);
    // Coming back needs no new price: the summary shown before still counts.
    EXPECT_TRUE(FinishEnabled());
    EXPECT_EQ(Button(QWizard::FinishButton)->text(), "Start &Delivery");
}

TEST(SendWizardRun, TheWorkersTextAndThePackedSizeReachPageOneOnItsThread) {
    TempFolder folder;
    RecordingController controller;
    // A bare pointer, because Run() deletes the wizard when it ends; it must not be used or
    // deleted after that.
    ISendWizard* wizard = CreateSendWizard(controller, {});
    vsm::test::WhenModal([wizard](QWidget& window) {
        auto& sheet = static_cast<QWizard&>(window);
        // These two calls may come from a worker, unlike those in the death test below.
        std::thread worker([wizard] {
            wizard->SetProcessingText("take1.wav");
            wizard->PostToPage1(2048);
        });
        // Joining blocks the user-interface thread, so a call that waited for that thread would
        // hang here. Both must leave their news behind and return.
        worker.join();
        auto* text = pui::findControl<QLabel>(sheet.page(0), CSendWizPage1::kTextId);
        // Waiting runs the event loop, which is what lets the worker's news reach page one.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return sheet.button(QWizard::NextButton)->isEnabled(); }));
        EXPECT_TRUE(text->text().startsWith("Your delivery is ")) << text->text().toStdString();
        // Closing with true logs off with the logon shown, the last call expected below; closing
        // with false leaves no such call.
        wizard->Close(true);
    });
    // Returns only once the wizard is closed, so the handler above has to be set up first.
    wizard->Run(folder.path());
    EXPECT_EQ(controller.calls,
              (std::vector<std::string>{"SetSourcePath " + folder.path(), "Logoff with logon"}));
}

TEST(SendWizardRun, CancelLogsOffAndCloseWithoutCancelDoesNotAndTheWizardGoes) {
    // The same run twice, ended once by the user's Cancel and once by the program's Close(false),
    // which must not log off.
    for (const bool cancel : {true, false}) {
        RecordingController controller;
        ISendWizard* wizard = CreateSendWizard(controller, {});
        ASSERT_EQ(wizard, CSendWizardWin::GetInstance());
        vsm::test::WhenModal([wizard, cancel](QWidget& sheet) {
            EXPECT_EQ(sheet.windowTitle(), "Send Wizard Page 1");
            if (cancel)
                static_cast<QWizard&>(sheet).button(QWizard::CancelButton)->click();
            else
                wizard->Close(false);
        });
        // An empty path chooses nothing, so no SetSourcePath shows up among the calls.
        wizard->Run("");
        EXPECT_EQ(CSendWizardWin::GetInstance(), nullptr) << "Run deletes the wizard";
        EXPECT_EQ(controller.calls, cancel ? std::vector<std::string>{"Logoff with logon"}
                                           : std::vector<std::string>{});
    }
}

// A delivery sent again: page 2 starts with its recipients and message, and
// Next prices them.
TEST(SendWizardRun, AFilledWizardPricesTheRecipientsAndMessageItWasGiven) {
    RecordingController controller;
    ISendWizard* wizard = CreateSendWizard(controller, {});
    // Given before Run() shows any page, so the wizard must keep both texts until page two is
    // reached.
    wizard->FillRecipientsAndMessage("amy@example.org, bob@example.org", "The mix.");
    vsm::test::WhenModal([wizard](QWidget& window) {
        auto& sheet = static_cast<QWizard&>(window);
        // Stands in for the end of packing, without which Next would never be enabled on page one.
        wizard->PostToPage1(2048);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return sheet.button(QWizard::NextButton)->isEnabled(); }));
        sheet.next();
        EXPECT_EQ(pui::findControl<QPlainTextEdit>(sheet.page(1), CSendWizPage2::kRecipientsId)
                      ->toPlainText(),
                  "amy@example.org, bob@example.org");
        // Two addresses are within the limit of three, so the filled-in text must pass without a
        // key being typed.
        ASSERT_TRUE(sheet.button(QWizard::NextButton)->isEnabled());
        sheet.next();
        wizard->Close(false);
    });
    wizard->Run("/tmp/Song");
    // Looked up rather than compared as a whole, since the list also holds the source path and the
    // sender. The recipients keep the comma and blank they were given with.
    EXPECT_NE(std::find(controller.calls.begin(), controller.calls.end(),
                        "RequestPrice amy@example.org, bob@example.org | The mix."),
              controller.calls.end())
        << ::testing::PrintToString(controller.calls);
}

// A link lost and made again while the wizard is up logs on a second time,
// and the second logon asks for a wizard again: the one running stays, and
// no second one opens over it.
TEST(SendWizardRun, ASecondLogonWhileTheWizardRunsKeepsTheRunningOne) {
    RecordingController controller;
    ISendWizard* wizard = CreateSendWizard(controller, {});
    vsm::test::WhenModal([&controller, wizard](QWidget& sheet) {
        // A null result tells the caller that a wizard is already up; GetInstance() must go on
        // naming the first one.
        EXPECT_EQ(CreateSendWizard(controller, {}), nullptr);
        EXPECT_EQ(CSendWizardWin::GetInstance(), wizard);
        static_cast<QWizard&>(sheet).button(QWizard::CancelButton)->click();
    });
    wizard->Run("");
    EXPECT_EQ(CSendWizardWin::GetInstance(), nullptr);
    // A single logoff shows that the refused second request left nothing behind that would answer
    // the Cancel too.
    EXPECT_EQ(controller.calls, std::vector<std::string>{"Logoff with logon"});
}

// The controller hands the price, a refusal, a lost link and the end to the
// wizard from service callbacks: in the builds that check, they reach the
// sheet on the user-interface thread alone, whether or not it is open.
TEST(SendWizardDeathTest, ServiceCallsFromAWorkerThreadAbort) {
    // Without the check built in, the calls would not abort and each EXPECT_DEATH would fail.
    if (!pui::uiThreadChecked())
        GTEST_SKIP() << "built without VSM_CHECK_UI_THREAD";
    RecordingController controller;
    // Owned here, because Run(), which otherwise deletes the wizard, is not called in this test.
    std::unique_ptr<ISendWizard> wizard(CreateSendWizard(controller, {}));
    ASSERT_NE(wizard, nullptr);
    const struct {
        // The name the abort message must begin with; it also labels the case when something
        // fails.
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"CSendWizardWin::RefreshSummary", [&] { wizard->RefreshSummary({}, 500); }},
        {"CSendWizardWin::ShowPriceRefused", [&] { wizard->ShowPriceRefused("Refused."); }},
        {"CSendWizardWin::ShowReconnecting", [&] { wizard->ShowReconnecting(); }},
        {"CSendWizardWin::HideReconnecting", [&] { wizard->HideReconnecting(); }},
        {"CSendWizardWin::Close", [&] { wizard->Close(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // Made on the right thread first, so that the abort below can only be due to the thread
        // and not to the call itself.
        c.call(); // on the user-interface thread it runs
        // EXPECT_DEATH runs the statement in a child process. The abort ends that child alone, so
        // this process and its wizard go on to the next case.
        EXPECT_DEATH(std::thread(c.call).join(),
                     std::string(c.function) + ".*called off the user-interface thread");
    }
}

} // namespace
