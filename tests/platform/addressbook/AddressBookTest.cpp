// The recipients' address book: contacts read from a vCard file, the three
// recipient lists and the picker that fills them.
#include "platform/addressbook/AddressBook.h"
#include "platform/addressbook/ContactPickerDlg.h"
#include "platform/addressbook/VCardContacts.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>

namespace {

namespace ab = vsm::platform::addressbook;

// Keeps file order, and a card with two addresses gives two pairs with the same name, so one
// comparison checks names, addresses, order and count.
std::vector<std::pair<std::string, std::string>> pairs(const ab::ContactsFile& file) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& contact : file.contacts) {
        out.emplace_back(contact.name, contact.email);
    }
    return out;
}

struct VCardCase {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;
};

TEST(VCardContacts, ReadsNamesAndEveryAddressOfEachCard) {
    // The limit's worth of letters plus the 17-character prefix puts this line over the limit,
    // whatever its value.
    const std::string photo = "PHOTO;ENCODING=b:" + std::string(ab::kMaxContactLineBytes, 'A');
    // In the second case EMAIL comes before FN, so a name has to reach addresses already read from
    // its card. In the folded case the line break and the one space or tab after it vanish: `Ca`
    // and `rl` join to `Carl`, and `\,` becomes a plain comma.
    const VCardCase cases[] = {
        {"a version 3 card with two addresses",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEMAIL;TYPE=INTERNET:ann@example.org\r\n"
         "EMAIL:ann@home.example\r\nEND:VCARD\r\n",
         {{"Ann Lee", "ann@example.org"}, {"Ann Lee", "ann@home.example"}}},
        {"version 4: group, parameters, a mailto address, lower-case names, LF ends",
         "begin:vcard\nversion:4.0\nitem1.EMAIL;PREF=1:mailto:bo@example.org\nfn:Bo\nend:vcard\n",
         {{"Bo", "bo@example.org"}}},
        {"folded lines are joined and escapes undone",
         "BEGIN:VCARD\r\nFN:Lee\\, Ca\r\n rl\r\nEMAIL:carl@exa\r\n\tmple.org\r\nEND:VCARD\r\n",
         {{"Lee, Carl", "carl@example.org"}}},
        {"without a name the address names the contact",
         "BEGIN:VCARD\nEMAIL: dee@example.org \nEND:VCARD\n",
         {{"dee@example.org", "dee@example.org"}}},
        {"a card without an address, lines outside cards and a card never ended add nothing",
         "FN:Stray\nEMAIL:stray@example.org\nBEGIN:VCARD\nFN:Nobody\nEND:VCARD\n"
         "BEGIN:VCARD\nEMAIL:cut@example.org\n",
         {}},
        {"an oversized line costs only itself",
         "BEGIN:VCARD\nFN:Eve\n" + photo + "\nEMAIL:eve@example.org\nEND:VCARD\n",
         {{"Eve", "eve@example.org"}}},
    };
    for (const auto& c : cases) {
        const ab::ContactsFile file = ab::parseVCards(c.text);
        EXPECT_EQ(pairs(file), c.expected) << c.what;
        // Skipped input is no error: the stray lines, the unfinished card and the oversized line
        // must all leave this empty.
        EXPECT_EQ(file.error, "") << c.what;
    }
}

TEST(VCardContacts, MissingFileIsEmptyAndOversizedOrUnreadableFilesSaySo) {
    vsm::test::TempFolder folder;
    const ab::ContactsFile missing = ab::readContactsFile(folder.file("contacts.vcf"));
    EXPECT_TRUE(missing.contacts.empty());
    EXPECT_EQ(missing.error, "");

    // One byte over the limit. Bare newlines hold no card, so the error can only come from the
    // size.
    vsm::test::writeFile(folder.file("big.vcf"), std::string(ab::kMaxContactsFileBytes + 1, '\n'));
    EXPECT_NE(ab::readContactsFile(folder.file("big.vcf")).error, "");
    EXPECT_NE(ab::readContactsFile(folder.path()).error, "") << "a folder is no contacts file";
    // Opening a pipe would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo(folder.file("pipe.vcf").c_str(), 0600), 0);
    EXPECT_NE(ab::readContactsFile(folder.file("pipe.vcf")).error, "") << "a pipe is no file";

    std::string many;
    // The `<=` writes one card more than the cap. The contacts up to the cap are kept and the
    // error is set as well, so a caller can get both from one parse.
    for (size_t i = 0; i <= ab::kMaxContacts; ++i) {
        many += "BEGIN:VCARD\nEMAIL:u" + std::to_string(i) + "@example.org\nEND:VCARD\n";
    }
    const ab::ContactsFile capped = ab::parseVCards(many);
    EXPECT_EQ(capped.contacts.size(), ab::kMaxContacts);
    EXPECT_NE(capped.error, "");
}

TEST(VCardContacts, TheEnvironmentNamesAnotherFile) {
    setenv("VESMAR_CONTACTS", "/somewhere/else.vcf", 1);
    EXPECT_EQ(ab::contactsPath(), "/somewhere/else.vcf");
    unsetenv("VESMAR_CONTACTS");
    // The number 13 is the length of `/contacts.vcf`. Only the tail is compared, which leaves the
    // folder open; a path shorter than that would make `substr` throw.
    EXPECT_EQ(ab::contactsPath().substr(ab::contactsPath().size() - 13), "/contacts.vcf");
}

TEST(AbRecipientTypes, ATypeNumberSetsOneFlagAndOthersNone) {
    struct Case {
        int type;
        uint8_t to, cc, bcc;
        int count;
    };
    // Type 0 sets To, 1 Cc and 2 Bcc, while 3 and -1 lie just outside that range. Case{1, 0, 1, 0,
    // 1} reads: type 1 sets `cc` alone, so the count is 1.
    for (const Case c : {Case{0, 1, 0, 0, 1}, Case{1, 0, 1, 0, 1}, Case{2, 0, 0, 1, 1},
                         Case{3, 0, 0, 0, 0}, Case{-1, 0, 0, 0, 0}}) {
        const Ab_RecipientTypes types(c.type);
        EXPECT_EQ(types.to, c.to) << c.type;
        EXPECT_EQ(types.cc, c.cc) << c.type;
        EXPECT_EQ(types.bcc, c.bcc) << c.type;
        EXPECT_EQ(types.Count(), c.count) << c.type;
    }
}

// A contacts file in a temporary folder, named by VESMAR_CONTACTS while the
// fixture lives, and a way to act in the picker while it runs modal.
class PickerTest : public ::testing::Test {
protected:
    // Only names the path; the file does not exist until WriteContacts runs, which the
    // missing-file test relies on.
    void SetUp() override { setenv("VESMAR_CONTACTS", folder_.file("contacts.vcf").c_str(), 1); }
    // The environment variable and the selector factory outlive the fixture, so both are reset
    // here; otherwise a canned selector could replace the picker in later tests.
    void TearDown() override {
        unsetenv("VESMAR_CONTACTS");
        SetGuiSelectorFactory(nullptr);
    }

    void WriteContacts(const std::vector<std::string>& emails) {
        std::string text;
        for (const auto& email : emails) {
            text += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + email.substr(0, email.find('@')) +
                    "\r\nEMAIL:" + email + "\r\nEND:VCARD\r\n";
        }
        vsm::test::writeFile(folder_.file("contacts.vcf"), text);
    }

    // Call this before Select, which blocks until the picker closes. The zero timer cannot fire
    // before an event loop runs, so `act` runs inside the picker's modal loop and has to close the
    // picker, or Select does not return. `act` is captured by value because the timer fires after
    // this function has returned.
    static void WhilePickerRuns(std::function<void(ab::ContactPickerDlg&)> act) {
        QTimer::singleShot(0, [act] {
            auto* picker = qobject_cast<ab::ContactPickerDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            act(*picker);
        });
    }

    // Selects rows and presses the button of one well, as a user would. A row is an index into the
    // full contact list, hidden rows included, and must exist, since `item()` gives null past the
    // end.
    static void Choose(ab::ContactPickerDlg& picker, std::initializer_list<int> rows,
                       ab::ContactPickerDlg::Well well) {
        for (int row : rows) {
            picker.ContactsList()->item(row)->setSelected(true);
        }
        picker.WellButton(well)->click();
    }

    static std::vector<std::string> Addresses(const Ab_RecipientList& list) {
        std::vector<std::string> out;
        for (const auto& recipient : list) {
            out.push_back(recipient.address);
        }
        return out;
    }

    vsm::test::TempFolder folder_;
};

TEST_F(PickerTest, ChosenContactsFillTheToListInTheOrderChosenOnceEach) {
    WriteContacts({"ann@example.org", "bo@example.org", "carl@example.org"});
    CreateAddressBook();
    Ab_AddressBook* book = CurrentAddressBook();
    ASSERT_NE(book, nullptr);
    ASSERT_NE(CurrentGuiSelector(), nullptr);
    EXPECT_FALSE(CurrentGuiSelector()->UsedLogonDialog());
    WhilePickerRuns([](ab::ContactPickerDlg& picker) {
        EXPECT_EQ(picker.windowTitle(), "Select delivery recipients from address book...");
        EXPECT_EQ(picker.WellList(ab::ContactPickerDlg::kCc), nullptr) << "only the To well";
        Choose(picker, {2}, ab::ContactPickerDlg::kTo);
        // Row 2 is chosen a second time here. Carl keeps his first place and only Ann is appended,
        // which gives carl, ann.
        Choose(picker, {0, 2}, ab::ContactPickerDlg::kTo);
        picker.findChild<QPushButton*>("ok")->click();
    });
    EXPECT_TRUE(CurrentGuiSelector()->Select(Ab_RecipientTypes(0)));
    EXPECT_EQ(Addresses(book->GetToList()),
              (std::vector<std::string>{"carl@example.org", "ann@example.org"}));
    EXPECT_EQ(book->GetToList()[0].types.to, 1);
    EXPECT_TRUE(book->GetCcList().empty());
    EXPECT_TRUE(book->GetBccList().empty());
    EXPECT_TRUE(book->GetExtraList().empty());

    CreateAddressBook();
    EXPECT_NE(CurrentAddressBook(), nullptr);
    EXPECT_TRUE(CurrentAddressBook()->GetToList().empty()) << "each press starts a new book";
}

TEST_F(PickerTest, EachWellFillsItsOwnListAndRemoveTakesOneBack) {
    WriteContacts({"ann@example.org", "bo@example.org", "carl@example.org"});
    CreateAddressBook();
    WhilePickerRuns([](ab::ContactPickerDlg& picker) {
        Choose(picker, {0}, ab::ContactPickerDlg::kTo);
        // Ann was selected for the To well just before, yet Cc must end with Bo alone, so a
        // selection must not carry over to the next well.
        Choose(picker, {1}, ab::ContactPickerDlg::kCc);
        Choose(picker, {2, 1}, ab::ContactPickerDlg::kBcc);
        // Contacts go in by row, not in the order they were selected: rows 2 and 1 give Bo, then
        // Carl. Item 1 is therefore Carl, and removing him leaves Bo, who may be in Cc and Bcc at
        // once because duplicates are dropped per list.
        picker.WellList(ab::ContactPickerDlg::kBcc)->item(1)->setSelected(true);
        picker.findChild<QPushButton*>("remove")->click();
        picker.accept();
    });
    Ab_RecipientTypes all;
    all.to = all.cc = all.bcc = 1;
    EXPECT_TRUE(CurrentGuiSelector()->Select(all));
    const Ab_AddressBook& book = *CurrentAddressBook();
    EXPECT_EQ(Addresses(book.GetToList()), std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(Addresses(book.GetCcList()), std::vector<std::string>{"bo@example.org"});
    EXPECT_EQ(Addresses(book.GetBccList()), std::vector<std::string>{"bo@example.org"});
    EXPECT_EQ(book.GetCcList()[0].types.cc, 1);
    EXPECT_EQ(book.GetBccList()[0].types.bcc, 1);
}

TEST_F(PickerTest, CancelOrAMissingFileAddsNothing) {
    CreateAddressBook();
    WhilePickerRuns([](ab::ContactPickerDlg& picker) {
        EXPECT_EQ(picker.ContactsList()->count(), 0) << "no file, an empty book";
        picker.findChild<QPushButton*>("cancel")->click();
    });
    EXPECT_FALSE(CurrentGuiSelector()->Select(Ab_RecipientTypes(0)));

    // The file appears after CreateAddressBook and the selector stays the same, so contacts must
    // be read when Select opens the picker; otherwise row 0 would not exist.
    WriteContacts({"ann@example.org"});
    WhilePickerRuns([](ab::ContactPickerDlg& picker) {
        Choose(picker, {0}, ab::ContactPickerDlg::kTo);
        picker.reject();
    });
    EXPECT_FALSE(CurrentGuiSelector()->Select(Ab_RecipientTypes(0)));
    EXPECT_TRUE(CurrentAddressBook()->GetToList().empty());
}

TEST_F(PickerTest, AHundredCharactersAreTakenOneMoreEndsTheWholeSelection) {
    // 88 letters and the 12 characters of `@example.org` make exactly 100; the `b` put in front
    // below makes 101.
    const std::string hundred = std::string(88, 'a') + "@example.org";
    ASSERT_EQ(hundred.size(), 100u);
    WriteContacts({"ann@example.org", hundred, "b" + hundred});
    CreateAddressBook();
    WhilePickerRuns([](ab::ContactPickerDlg& picker) {
        Choose(picker, {0, 1}, ab::ContactPickerDlg::kTo);
        picker.accept();
    });
    EXPECT_TRUE(CurrentGuiSelector()->Select(Ab_RecipientTypes(0)));
    EXPECT_EQ(Addresses(CurrentAddressBook()->GetToList()),
              (std::vector<std::string>{"ann@example.org", hundred}));

    CreateAddressBook();
    WhilePickerRuns([](ab::ContactPickerDlg& picker) {
        Choose(picker, {0, 2}, ab::ContactPickerDlg::kTo);
        picker.accept();
    });
    // The picker accepts the long address, and the exception comes out of Select. Ann precedes
    // that address, so adding recipients one by one until the check failed would leave her in the
    // list.
    EXPECT_THROW(CurrentGuiSelector()->Select(Ab_RecipientTypes(0)), Ab_EmailTooLong);
    EXPECT_TRUE(CurrentAddressBook()->GetToList().empty()) << "not even the short one";
}

TEST_F(PickerTest, ATestSelectorTakesThePickersPlace) {
    // Fills the book without a window or event loop, so WhilePickerRuns is not needed. It holds a
    // reference, so the book must outlive it. UsedLogonDialog returns true where the picker's
    // selector returns false, which shows which one is in place.
    class Canned : public Ab_GuiSelector {
    public:
        explicit Canned(Ab_AddressBook& book) : book_(book) {}
        bool Select(const Ab_RecipientTypes&) override {
            book_.AddTo({"canned@example.org", Ab_RecipientTypes(0)});
            return true;
        }
        bool UsedLogonDialog() const override { return true; }

    private:
        Ab_AddressBook& book_;
    };
    SetGuiSelectorFactory([](Ab_AddressBook& book) { return std::make_unique<Canned>(book); });
    CreateAddressBook();
    EXPECT_TRUE(CurrentGuiSelector()->UsedLogonDialog());
    CurrentGuiSelector()->Select(Ab_RecipientTypes(0));
    EXPECT_EQ(Addresses(CurrentAddressBook()->GetToList()),
              std::vector<std::string>{"canned@example.org"});
}

// A contacts file may come from anyone: an override in a name cannot pose as
// another address, and a line separator cannot split a row.
TEST_F(PickerTest, NamesShowOverridesAndSeparatorsAsMarksAndChooseTheirOwnAddress) {
    const std::string mark = "\xEF\xBF\xBD";
    ab::ContactsFile file;
    file.contacts = {{"eve\xE2\x80\xAEgro.elpmaxe@bob", "eve@example.org"},
                     {"Carl\xE2\x80\xA8"
                      "Dee",
                      "carl@example.org"}};
    ab::ContactPickerDlg picker(file, Ab_RecipientTypes(0));
    EXPECT_EQ(picker.ContactsList()->item(0)->text().toStdString(),
              "eve" + mark + "gro.elpmaxe@bob <eve@example.org>");
    EXPECT_EQ(picker.ContactsList()->item(1)->text().toStdString(),
              "Carl" + mark + "Dee <carl@example.org>");
    Choose(picker, {0}, ab::ContactPickerDlg::kTo);
    // Chosen gives the contact's own address, not the text of the row, so a misleading name cannot
    // change the recipient.
    EXPECT_EQ(picker.Chosen(ab::ContactPickerDlg::kTo),
              std::vector<std::string>{"eve@example.org"});
}

TEST_F(PickerTest, FilterHidesOthersAndTheScreenshotShowsChosenRecipients) {
    WriteContacts({"ann.lee@example.org", "bo.berg@studio.example", "carl@example.org",
                   "dee.moss@label.example"});
    ab::ContactPickerDlg picker(ab::readContactsFile(ab::contactsPath()), Ab_RecipientTypes(0));
    picker.show();
    // The filter ignores case: this matches row 0 through its lower-case address and hides row 1,
    // whose address ends in `studio.example`.
    picker.findChild<QLineEdit*>("filter")->setText("EXAMPLE.ORG");
    EXPECT_FALSE(picker.ContactsList()->item(0)->isHidden());
    EXPECT_TRUE(picker.ContactsList()->item(1)->isHidden());
    // A hidden selected contact is not added.
    picker.ContactsList()->item(1)->setSelected(true);
    Choose(picker, {0}, ab::ContactPickerDlg::kTo);
    EXPECT_EQ(picker.Chosen(ab::ContactPickerDlg::kTo),
              std::vector<std::string>{"ann.lee@example.org"});
    picker.findChild<QLineEdit*>("filter")->clear();
    Choose(picker, {3}, ab::ContactPickerDlg::kTo);
    picker.ContactsList()->item(1)->setSelected(true);
    EXPECT_TRUE(vsm::test::SaveScreenshot(picker, "address-book-picker"));
}

} // namespace
