#pragma once

#include <QWidget>

// One page of a property sheet: when the user presses OK the sheet first asks
// every page to check its data, then calls OnOK for every page, in page order.
// A page marks itself modified when the user changed something the sheet's
// Apply would take.
namespace vsm::dialogs {

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(QWidget* parent = nullptr);
    ~CPropertyPage() override;

    // The data check before the sheet takes the values: false (after the page
    // told the user why) keeps the sheet open on this page.
    virtual bool Validate();
    virtual void OnOK();
    // The tab's text.
    virtual QString Title() const;

    void SetModified(bool modified = true) {
        m_modified = modified;
        emit ModifiedChanged();
    }
    bool IsModified() const { return m_modified; }

signals:
    void ModifiedChanged();

private:
    bool m_modified = false;
};

} // namespace vsm::dialogs
