#pragma once

#include <QDialog>

#include <vector>

class QTabWidget;

// The "Preferences" sheet: its pages side by side as tabs, OK and Cancel, no
// Apply. OK closes only when every page's data holds, and then hands every
// page its OnOK in page order: a refused value stores nothing of any page.
namespace vsm::dialogs {

class CPropertyPage;

class CPreferencesSheet : public QDialog {
    Q_OBJECT
public:
    explicit CPreferencesSheet(QWidget* parent = nullptr);

    // The sheet owns the page.
    void AddPage(CPropertyPage* page);
    const std::vector<CPropertyPage*>& Pages() const { return m_pages; }
    QTabWidget* Tabs() const { return m_tabs; }

private:
    void OnOK();

    QTabWidget* m_tabs;
    std::vector<CPropertyPage*> m_pages;
};

} // namespace vsm::dialogs
