/*
 * Holds the process's current address book and the selector that fills it from the user's choice.
 * CreateAddressBook replaces both, and the selector adds recipients directly to the book it was
 * built with. The accessors lend pointers that are null before the first creation and dangle after
 * the next one. The shared state has no lock.
 */
#include "platform/addressbook/AddressBook.h"

#include "platform/addressbook/ContactPickerDlg.h"
#include "platform/addressbook/VCardContacts.h"

#include <QApplication>

#include <array>

namespace {

namespace ab = vsm::platform::addressbook;

class ListAddressBook final : public Ab_AddressBook {
public:
    const std::vector<std::string>& GetExtraList() const override { return extra_; }
    const Ab_RecipientList& GetToList() const override { return to_; }
    const Ab_RecipientList& GetCcList() const override { return cc_; }
    const Ab_RecipientList& GetBccList() const override { return bcc_; }
    // Entries are appended as they come, duplicates included, so a second selection adds to the
    // first.
    void AddTo(const Ab_Recipient& recipient) override { to_.push_back(recipient); }
    void AddCc(const Ab_Recipient& recipient) override { cc_.push_back(recipient); }
    void AddBcc(const Ab_Recipient& recipient) override { bcc_.push_back(recipient); }

private:
    Ab_RecipientList to_;
    Ab_RecipientList cc_;
    Ab_RecipientList bcc_;
    std::vector<std::string> extra_;
};

// Shows the contacts file in the picker, owned by the active window.
class PickerSelector final : public Ab_GuiSelector {
public:
    explicit PickerSelector(Ab_AddressBook& book) : book_(book) {}

    // Blocks until the picker closes. Cancelling returns false and leaves the book as it was;
    // accepting returns true even when nothing was chosen.
    bool Select(const Ab_RecipientTypes& types) override {
        ab::ContactPickerDlg picker(ab::readContactsFile(ab::contactsPath()), types,
                                    QApplication::activeWindow());
        if (picker.exec() != QDialog::Accepted) {
            return false;
        }
        // The position is the recipient type (0 To, 1 Cc, 2 Bcc) that the loop below relies on, so
        // the order must not change.
        const std::array<std::vector<std::string>, 3> chosen{
            picker.Chosen(ab::ContactPickerDlg::kTo), picker.Chosen(ab::ContactPickerDlg::kCc),
            picker.Chosen(ab::ContactPickerDlg::kBcc)};
        // One address too long ends the whole selection before any is added.
        for (const auto& well : chosen) {
            for (const auto& address : well) {
                // An address of exactly the maximum length passes; size() counts bytes, not
                // characters.
                if (address.size() > Ab_MaxAddressLength) {
                    throw Ab_EmailTooLong();
                }
            }
        }
        for (int type = 0; type < 3; ++type) {
            for (const auto& address : chosen[type]) {
                const Ab_Recipient recipient{address, Ab_RecipientTypes(type)};
                if (type == 0) {
                    book_.AddTo(recipient);
                } else if (type == 1) {
                    book_.AddCc(recipient);
                } else {
                    book_.AddBcc(recipient);
                }
            }
        }
        return true;
    }

    bool UsedLogonDialog() const override { return false; }

private:
    Ab_AddressBook& book_; // not owned
};

struct Current {
    // The selector refers to the book: it goes first.
    std::unique_ptr<Ab_AddressBook> book;
    // Members are destroyed in reverse order, so declaring this after the book makes it go first
    // at exit.
    std::unique_ptr<Ab_GuiSelector> selector;
    Ab_GuiSelectorFactory factory;
};

Current& current() {
    static Current instance;
    return instance;
}

} // namespace

// Sets one flag: type 1 gives to 0, cc 1, bcc 0. A type outside 0 to 2 sets none.
Ab_RecipientTypes::Ab_RecipientTypes(int type)
    : to(type == 0 ? 1 : 0), cc(type == 1 ? 1 : 0), bcc(type == 2 ? 1 : 0) {}

void CreateAddressBook() {
    Current& now = current();
    // The old selector may still refer to the old book, which the next assignment destroys.
    now.selector.reset();
    now.book = std::make_unique<ListAddressBook>();
    now.selector =
        now.factory ? now.factory(*now.book) : std::make_unique<PickerSelector>(*now.book);
}

Ab_AddressBook* CurrentAddressBook() {
    return current().book.get();
}

Ab_GuiSelector* CurrentGuiSelector() {
    return current().selector.get();
}

void SetGuiSelectorFactory(Ab_GuiSelectorFactory factory) {
    // Takes effect at the next CreateAddressBook; the present selector stays. An empty factory
    // brings back the picker.
    current().factory = std::move(factory);
}
