#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Ui {
class RemoveDlg;
}

namespace vsm::sessions {

// "Remove From Favorites": the logged-on user's favourites in their order;
// OK removes the selected one and saves the list at once. Modal.
class CRemoveDlg : public QDialog {
    Q_OBJECT
public:
    // parent: null for the main window.
    explicit CRemoveDlg(QWidget* parent);
    ~CRemoveDlg() override;

    void accept() override;

private:
    std::unique_ptr<Ui::RemoveDlg> m_ui;
    // Each row's favourite: kind and id.
    std::vector<std::pair<int32_t, int32_t>> m_shown;
};

} // namespace vsm::sessions
