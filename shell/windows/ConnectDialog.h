#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class ConnectDialog;
}

// The Connect dialog's logon page: the user name and password typed there
// log the user on; it ends with OK once the logon succeeded and with Quit
// otherwise. The delivery pages join it with the delivery windows.
namespace vsm::shell {

class CVCLoginDialog : public QDialog {
    Q_OBJECT
public:
    using Logon = std::function<void(const std::string& user, const std::string& password)>;

    explicit CVCLoginDialog(Logon logon, QWidget* parent = nullptr);
    ~CVCLoginDialog() override;

    void SetUser(const std::string& user, const std::string& password);
    std::string User() const;
    std::string Password() const;

    // What the logon's progress shows.
    void SetProgressText(const std::string& text);
    // The logon failed: the page shows why and takes the fields again.
    void ShowLogonFailed(const std::string& text);
    // The logon succeeded.
    void CloseWithOk();

    QString ProgressText() const;

private:
    void Connect();
    void SetEditable(bool editable);

    std::unique_ptr<Ui::ConnectDialog> m_ui;
    Logon m_logon;
};

} // namespace vsm::shell
