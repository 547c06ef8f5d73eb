#pragma once

#include <QWidget>

// One page of a property sheet: the sheet calls OnOK for every page when the
// user presses OK, in page order. A page marks itself modified when the user
// changed something the sheet's Apply would take.
namespace vsm::dialogs {

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(QWidget* parent = nullptr);
    ~CPropertyPage() override;

    virtual void OnOK();
    // The tab's text.
    virtual QString Title() const;

    void SetModified(bool modified = true) { m_modified = modified; }
    bool IsModified() const { return m_modified; }

private:
    bool m_modified = false;
};

} // namespace vsm::dialogs
