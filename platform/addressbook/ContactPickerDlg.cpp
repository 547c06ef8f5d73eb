/*
 * Shows the contacts in one list and copies the selected ones into up to three wells, one for each
 * requested kind. Each row keeps the raw address under kEmailRole, apart from its cleaned text;
 * adding, duplicate checks and Chosen work on that raw address. A well that was not requested
 * stays null in wells_, so code that walks the wells tests for null first. Chosen reads the wells
 * as they stand when it is called.
 */
#include "platform/addressbook/ContactPickerDlg.h"
#include "platform/ui/ShownText.h"

#include "ui_ContactPickerDlg.h"

#include <QListWidget>
#include <QPushButton>

namespace vsm::platform::addressbook {
namespace {

constexpr int kEmailRole = Qt::UserRole;

// A contacts file may come from anyone: an override in a name cannot pose as
// another address, a separator cannot split the row.
QString displayText(const Contact& contact) {
    const QString email = QString::fromStdString(ui::ShownName(contact.email));
    const QString name = QString::fromStdString(ui::ShownName(contact.name));
    // A contact without a name carries its address as the name, so it shows as the bare address,
    // not twice.
    return name == email ? email : QStringLiteral("%1 <%2>").arg(name, email);
}

} // namespace

ContactPickerDlg::ContactPickerDlg(const ContactsFile& contacts, const Ab_RecipientTypes& types,
                                   QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ContactPickerDlg>()) {
    ui_->setupUi(this);
    for (const auto& contact : contacts.contacts) {
        auto* item = new QListWidgetItem(displayText(contact), ui_->contacts);
        item->setData(kEmailRole, QString::fromStdString(contact.email));
    }
    if (!contacts.error.empty()) {
        ui_->problem->setText(QString::fromStdString(contacts.error));
        ui_->problem->setVisible(true);
    }

    // One well per requested kind, in the order To, Cc, Bcc.
    const std::array<bool, 3> shown{types.to != 0, types.cc != 0, types.bcc != 0};
    const std::array<const char*, 3> titles{"To", "Cc", "Bcc"};
    // Counts only the wells shown, so a request for Bcc alone lands in row 0 while its index in
    // wells_ stays 2.
    int row = 0;
    for (int well = kTo; well <= kBcc; ++well) {
        if (!shown[well]) {
            continue;
        }
        auto* button = new QPushButton(QStringLiteral("%1 ->").arg(titles[well]), this);
        button->setObjectName(QStringLiteral("add%1").arg(titles[well]));
        auto* list = new QListWidget(this);
        list->setObjectName(QStringLiteral("well%1").arg(titles[well]));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        ui_->wells->addWidget(button, row, 0, Qt::AlignTop);
        ui_->wells->addWidget(list, row, 1);
        ++row;
        wells_[well] = list;
        wellButtons_[well] = button;
        // The lambda copies well; a reference to the loop variable would dangle once the loop is
        // over.
        connect(button, &QPushButton::clicked, this,
                [this, well] { AddSelectedTo(static_cast<Well>(well)); });
    }

    connect(ui_->contacts, &QListWidget::itemDoubleClicked, this, [this] {
        for (int well = kTo; well <= kBcc; ++well) {
            if (wells_[well]) {
                AddSelectedTo(static_cast<Well>(well));
                return;
            }
        }
    });
    connect(ui_->remove, &QPushButton::clicked, this, &ContactPickerDlg::RemoveSelected);
    connect(ui_->filter, &QLineEdit::textChanged, this, &ContactPickerDlg::ApplyFilter);
    connect(ui_->ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancel, &QPushButton::clicked, this, &QDialog::reject);
    ui_->contacts->setFocus();
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
ContactPickerDlg::~ContactPickerDlg() = default;

std::vector<std::string> ContactPickerDlg::Chosen(Well well) const {
    std::vector<std::string> chosen;
    if (QListWidget* list = wells_[well]) {
        for (int i = 0; i < list->count(); ++i) {
            chosen.push_back(list->item(i)->data(kEmailRole).toString().toStdString());
        }
    }
    return chosen;
}

QListWidget* ContactPickerDlg::ContactsList() const {
    return ui_->contacts;
}

QListWidget* ContactPickerDlg::WellList(Well well) const {
    return wells_[well];
}

QPushButton* ContactPickerDlg::WellButton(Well well) const {
    return wellButtons_[well];
}

void ContactPickerDlg::AddSelectedTo(Well well) {
    QListWidget* list = wells_[well];
    if (!list) {
        return;
    }
    for (int i = 0; i < ui_->contacts->count(); ++i) {
        QListWidgetItem* contact = ui_->contacts->item(i);
        // Filtering hides a row without clearing its selection, so hidden rows are skipped and
        // only rows left by the filter are added.
        if (!contact->isSelected() || contact->isHidden()) {
            continue;
        }
        // A recipient is listed once per well.
        const QString email = contact->data(kEmailRole).toString();
        bool listed = false;
        for (int j = 0; j < list->count() && !listed; ++j) {
            // Addresses are compared exactly, case included; if two contacts share one address,
            // the first added keeps its row and name.
            listed = list->item(j)->data(kEmailRole).toString() == email;
        }
        if (!listed) {
            auto* item = new QListWidgetItem(contact->text(), list);
            item->setData(kEmailRole, email);
        }
    }
    // Without this the same contacts would go along with the next ones picked for another well.
    ui_->contacts->clearSelection();
}

void ContactPickerDlg::RemoveSelected() {
    for (QListWidget* list : wells_) {
        if (!list) {
            continue;
        }
        // Deleting a QListWidgetItem takes it out of its widget; selectedItems returns a separate
        // list, so the deletion does not disturb the walk.
        qDeleteAll(list->selectedItems());
    }
}

void ContactPickerDlg::ApplyFilter(const QString& text) {
    for (int i = 0; i < ui_->contacts->count(); ++i) {
        QListWidgetItem* item = ui_->contacts->item(i);
        // Matches the shown text, so either the name or the address can hit; an empty filter
        // brings every row back.
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

} // namespace vsm::platform::addressbook
