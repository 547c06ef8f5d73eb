#pragma once

#include <QDialog>

#include <memory>
#include <string>

class CCacheMirrorConfig;
class CCacheMirrorPrefs;
class QLineEdit;

namespace Ui {
class CacheMirrorDialog;
}

// "Cache Mirror Settings": create, rename and delete cache-mirror
// configurations, edit their server, path and logon, move sessions between
// them, and choose what happens to a session that has none yet. The dialog
// works on its own copy of the stored configurations: OK saves it as the
// process's store, Cancel leaves the store as it was.
namespace vsm::dialogs {

class CCacheMirrorDialog : public QDialog {
    Q_OBJECT
public:
    explicit CCacheMirrorDialog(QWidget* parent = nullptr);
    ~CCacheMirrorDialog() override;

    // The configuration the fields show; null when none.
    const std::shared_ptr<CCacheMirrorConfig>& Current() const { return m_current; }

private:
    void Init();
    void Show();
    void OnConfigurationChosen(const QString& name);
    void Create();
    void Rename();
    void Delete();
    void RemoveSelectedSession();
    std::string TakeSelectedSession();
    void Assign(const QString& target);
    void StoreField(QLineEdit* field);
    void StoreFields();
    void SetDefaultChoice(int button);
    void OnOK();
    void KeepSessionsChosenMeanwhile();
    void EnableConfigurationControls(bool enabled);
    std::string NameRefusal(const std::string& name, const std::string& ownName) const;

    std::unique_ptr<Ui::CacheMirrorDialog> m_ui;
    std::shared_ptr<CCacheMirrorPrefs> m_prefs;
    // The store as the dialog found it, to tell what was saved meanwhile.
    std::shared_ptr<CCacheMirrorPrefs> m_opened;
    std::shared_ptr<CCacheMirrorConfig> m_current;
};

} // namespace vsm::dialogs
