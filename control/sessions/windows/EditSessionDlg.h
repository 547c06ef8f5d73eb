#pragma once

#include "control/sessions/windows/SessionDlg.h"

#include <memory>

namespace Ui {
class EditSessionDlg;
}

namespace vsm::sessions {

// "Edit Permissions": opening a session, or "Edit" on a project folder,
// opens the permissions dialog for it and closes the browser. Only what the
// user owns (a session in the user's own folder counts) can be edited.
class CEditSessionDlg final : public CSessionDlg {
    Q_OBJECT
public:
    CEditSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId);
    ~CEditSessionDlg() override;

    void CreateBrowserWindow(QWidget* parent);

protected:
    void OnSessionSelected(CVsmNode* node) override;
    void OnFolderSelected(CVsmNode* node) override;
    void UpdateButtons() override;
    void EnableControls(bool enable) override;
    void OnSelectionChanged() override;
    void OpenSession(const CSessionPrefsEntry& entry) override;
    void OnListDoubleClicked() override;
    void OnCancel() override;

private:
    void EditItem();
    bool MayEdit(const CVsmNode& node) const;
    // The selected project folder when the user may edit it, else null.
    CVsmNode* EditableFolder() const;

    std::unique_ptr<Ui::EditSessionDlg> m_ui;
};

} // namespace vsm::sessions
