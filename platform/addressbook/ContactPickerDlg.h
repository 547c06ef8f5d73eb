#pragma once

#include "platform/addressbook/AddressBook.h"
#include "platform/addressbook/VCardContacts.h"

#include <QDialog>

#include <array>
#include <memory>

class QListWidget;
class QPushButton;

namespace Ui {
class ContactPickerDlg;
}

namespace vsm::platform::addressbook {

// The address book's picker: the contacts on the left, one list ("well") per
// requested kind on the right, filled with the kind's button or by a double
// click (which fills the first well).
class ContactPickerDlg : public QDialog {
    Q_OBJECT
public:
    enum Well { kTo, kCc, kBcc };

    ContactPickerDlg(const ContactsFile& contacts, const Ab_RecipientTypes& types,
                     QWidget* parent = nullptr);
    ~ContactPickerDlg() override;

    // The chosen addresses of one well in order; empty for a well not shown.
    std::vector<std::string> Chosen(Well well) const;

    // The pieces tests drive; null for a well not shown.
    QListWidget* ContactsList() const;
    QListWidget* WellList(Well well) const;
    QPushButton* WellButton(Well well) const;

private:
    void AddSelectedTo(Well well);
    void RemoveSelected();
    void ApplyFilter(const QString& text);

    std::unique_ptr<Ui::ContactPickerDlg> ui_;
    std::array<QListWidget*, 3> wells_{};
    std::array<QPushButton*, 3> wellButtons_{};
};

} // namespace vsm::platform::addressbook
