#pragma once

#include <QDialog>

#include <vector>

class QPushButton;
class QTabWidget;

// The "Preferences" sheet: its pages side by side as tabs, OK, Cancel and
// Apply. OK and Apply store only when every page's data holds, and then hand
// every page its OnOK in page order: a refused value stores nothing of any
// page. OK then closes the sheet; Apply keeps it open and is available again
// once a page marks itself modified.
namespace vsm::dialogs {

class CPropertyPage;

// The sheet's Apply button.
constexpr int ID_APPLY_NOW = 0x3021;

class CPreferencesSheet : public QDialog {
    Q_OBJECT
public:
    explicit CPreferencesSheet(QWidget* parent = nullptr);

    // The sheet owns the page.
    void AddPage(CPropertyPage* page);
    const std::vector<CPropertyPage*>& Pages() const { return m_pages; }
    QTabWidget* Tabs() const { return m_tabs; }

private:
    // Checks every page (or only the changed ones), then stores them; false
    // when a page refused. OK stores every page; Apply what was changed.
    bool Store(bool changedOnly);
    void OnOK();
    void OnApply();
    void UpdateApply();

    QTabWidget* m_tabs;
    QPushButton* m_apply = nullptr;
    std::vector<CPropertyPage*> m_pages;
};

} // namespace vsm::dialogs
