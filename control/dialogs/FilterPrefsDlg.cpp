/*
 * Shows the session filter stored in the preferences and writes it back when the page is
 * confirmed. Values are loaded before the change signals are connected, so loading does not mark
 * the page as modified. The day count goes through one parser for both checking and saving, so the
 * two agree on what is valid.
 */
#include "control/dialogs/FilterPrefsDlg.h"

#include "control/VsmControlServices.h"
#include "foundation/Preferences.h"
#include "platform/ui/UiService.h"

#include "ui_FilterPrefsDlg.h"

#include <QButtonGroup>

#include <optional>

namespace vsm::dialogs {
namespace {

constexpr const char* kSection = kFilteringSection;

// A preference name with the value used when there is no preference store or no entry.
struct Key {
    const char* name;
    int32_t defaultValue;
};
constexpr Key kModified{"Modified", 0};
constexpr Key kModifiedDays{"Modified Days", 30};
// For this key and the next, any value but 0 selects the "any" button of the pair and 0 its
// partner.
constexpr Key kCreatedBy{"Created By", 1};
constexpr Key kUser{"User", 1};
constexpr Key kBitDepth{"Bit Depth", 0};
constexpr Key kSampleRate{"Sample Rate", 0};

// A filter of more days than a century holds keeps nothing out.
constexpr int kMostDays = 36500;
// The text spells out the limit of kMostDays, so both must change together.
constexpr char kDaysMessage[] = "Please enter a number of days between 0 and 36500.";

// The days typed, or nothing when they are no whole number in range.
std::optional<int32_t> DaysTyped(const QString& text) {
    // toInt reports failure for text, fractions and overflow alike. " 30 " gives 30, while "3.5",
    // "-1" and "36501" give nothing.
    bool number = false;
    const int days = text.trimmed().toInt(&number);
    if (!number || days < 0 || days > kMostDays)
        return std::nullopt;
    return days;
}

} // namespace

CFilterPrefsDlg::CFilterPrefsDlg(CPreferences* preferences, QWidget* parent)
    : CPropertyPage(parent), m_ui(std::make_unique<Ui::FilterPrefsDlg>()),
      m_preferences(preferences) {
    m_ui->setupUi(this);
    // Each pair excludes only its partner.
    for (auto [first, second] : {std::pair{m_ui->anyApplication, m_ui->myApplication},
                                 std::pair{m_ui->me, m_ui->anyUser}}) {
        // A button group is exclusive by default. The page is its parent and deletes it.
        auto* group = new QButtonGroup(this);
        group->addButton(first);
        group->addButton(second);
    }
    connect(m_ui->modified, &QCheckBox::toggled, m_ui->modifiedDays, &QWidget::setEnabled);
    Load();
    // Only what the user changes marks the page for the sheet's Apply, not
    // what Load set.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(m_ui->modified),
          static_cast<QAbstractButton*>(m_ui->anyApplication),
          static_cast<QAbstractButton*>(m_ui->myApplication),
          static_cast<QAbstractButton*>(m_ui->me), static_cast<QAbstractButton*>(m_ui->anyUser)})
        connect(button, &QAbstractButton::clicked, this, [this] { SetModified(); });
    connect(m_ui->modifiedDays, &QLineEdit::textEdited, this, [this] { SetModified(); });
    for (QComboBox* list : {m_ui->sampleRate, m_ui->bitDepth})
        connect(list, &QComboBox::activated, this, [this] { SetModified(); });
}

CFilterPrefsDlg::~CFilterPrefsDlg() = default;

void CFilterPrefsDlg::Load() {
    auto read = [this](const Key& key) {
        return m_preferences ? m_preferences->GetLong(kSection, key.name, key.defaultValue)
                             : key.defaultValue;
    };
    const bool modified = read(kModified) != 0;
    m_ui->modified->setChecked(modified);
    // Set here as well, because toggled is not emitted when setChecked leaves the state as it was.
    m_ui->modifiedDays->setEnabled(modified);
    m_ui->modifiedDays->setText(QString::number(read(kModifiedDays)));
    (read(kCreatedBy) != 0 ? m_ui->anyApplication : m_ui->myApplication)->setChecked(true);
    (read(kUser) != 0 ? m_ui->anyUser : m_ui->me)->setChecked(true);
    // An index the list does not have leaves it without a selection.
    auto select = [](QComboBox* list, int32_t index) {
        // In a list of three entries a stored 2 selects the last one, while 3 or -1 selects none.
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    };
    select(m_ui->sampleRate, read(kSampleRate));
    select(m_ui->bitDepth, read(kBitDepth));
}

bool CFilterPrefsDlg::Validate() {
    // Tests whether there is a number, not its value, so 0 days passes. The check also applies
    // while the box is off, since OnOK writes the days either way.
    if (DaysTyped(m_ui->modifiedDays->text()))
        return true;
    platform::ui::uiService().Tell(kDaysMessage, "", platform::ui::BoxIcon::Exclamation);
    m_ui->modifiedDays->setFocus();
    m_ui->modifiedDays->selectAll();
    return false;
}

void CFilterPrefsDlg::OnOK() {
    if (!m_preferences)
        return;
    auto write = [this](const Key& key, int32_t value) {
        m_preferences->SetLong(kSection, key.name, value);
    };
    write(kModified, m_ui->modified->isChecked() ? 1 : 0);
    // Text that Validate would refuse is written as 0.
    write(kModifiedDays, DaysTyped(m_ui->modifiedDays->text()).value_or(0));
    write(kCreatedBy, m_ui->anyApplication->isChecked() ? 1 : 0);
    write(kUser, m_ui->anyUser->isChecked() ? 1 : 0);
    // A list without a selection writes -1, which Load turns into no selection again.
    write(kSampleRate, m_ui->sampleRate->currentIndex());
    write(kBitDepth, m_ui->bitDepth->currentIndex());
}

} // namespace vsm::dialogs
