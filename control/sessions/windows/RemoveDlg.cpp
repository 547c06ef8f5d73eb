/*
 * Lists the favourites and removes the selected one on OK. The constructor fills the list and
 * m_shown in step, so one row number serves both, and accept turns the selected row into the kind
 * and id that the preferences need.
 */
#include "control/sessions/windows/RemoveDlg.h"

#include "control/sessions/SessionPrefs.h"
#include "control/sessions/windows/SessionIcons.h"
#include "platform/ui/ShownText.h"
#include "ui_RemoveDlg.h"

namespace vsm::sessions {

CRemoveDlg::CRemoveDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::RemoveDlg>()) {
    m_ui->setupUi(this);
    connect(m_ui->ok, &QPushButton::clicked, this, &CRemoveDlg::accept);
    connect(m_ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
    const std::vector<QIcon> images = BrowserImages();
    m_ui->favorites->setIconSize(QSize(16, 16));
    CSessionPrefs* prefs = GetSessionPrefs();
    // Without preferences the count is 0, so the list stays empty and prefs is not touched in the
    // loop.
    const int count = prefs ? prefs->GetFavoriteCount() : 0;
    // Favourites count from 1, rows and m_shown from 0: favourite 1 becomes row 0.
    for (int i = 1; i <= count; ++i) {
        const CSessionPrefsEntry* favorite = prefs->GetFavorite(i);
        m_ui->favorites->addItem(
            new QListWidgetItem(images[favorite->kind == 1 ? 0 : 2],
                                QString::fromStdString(platform::ui::ShownName(favorite->name))));
        m_shown.emplace_back(favorite->kind, favorite->id);
    }
}

CRemoveDlg::~CRemoveDlg() = default;

void CRemoveDlg::accept() {
    const QList<QListWidgetItem*> selected = m_ui->favorites->selectedItems();
    // With nothing selected the row is -1, and OK just closes the dialog.
    const int row = selected.isEmpty() ? -1 : m_ui->favorites->row(selected.front());
    // By what the row shows, not its position: while the dialog ran, a
    // favourite another user deleted may have left the list.
    if (row >= 0 && static_cast<size_t>(row) < m_shown.size())
        if (CSessionPrefs* prefs = GetSessionPrefs())
            prefs->RemoveFavorite(m_shown[static_cast<size_t>(row)].first,
                                  m_shown[static_cast<size_t>(row)].second, true);
    QDialog::accept();
}

} // namespace vsm::sessions
