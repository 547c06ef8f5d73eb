#pragma once

#include "control/sessions/windows/SessionDlg.h"

#include <memory>

namespace Ui {
class OpenSessionDlg;
}

namespace vsm::sessions {

// "Load Online Session": opening a session joins it, after a warning when
// the user may not write to it.
class COpenSessionDlg final : public CSessionDlg {
    Q_OBJECT
public:
    COpenSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId);
    ~COpenSessionDlg() override;

    void CreateBrowserWindow(QWidget* parent);

protected:
    void OnSessionSelected(CVsmNode*) override;
    void OnFolderSelected(CVsmNode*) override;
    void OpenSession(const CSessionPrefsEntry& entry) override;
    void OnListDoubleClicked() override;
    void OnCancel() override;

private:
    std::unique_ptr<Ui::OpenSessionDlg> m_ui;
};

} // namespace vsm::sessions
