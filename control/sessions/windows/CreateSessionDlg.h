#pragma once

#include "control/sessions/windows/SessionDlg.h"

#include <memory>

namespace Ui {
class CreateSessionDlg;
}

namespace vsm::sessions {

// "Create Online Session": browse to a project folder (or make one), name
// the session, choose its format and whether it is encrypted, and Create.
// The name must differ from every name shown, hold at least three characters
// and no "/", "\" or control character.
class CCreateSessionDlg final : public CSessionDlg {
    Q_OBJECT
public:
    static constexpr int IDC_ENCRYPT = 1149;
    static constexpr int IDC_FIXED_SAMPLE_RATE = 1124;
    static constexpr int IDC_FIXED_BIT_DEPTH = 1125;

    CCreateSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId);
    ~CCreateSessionDlg() override;

    // Shows the window, top-most.
    void CreateBrowserWindow(QWidget* parent);
    void SetSessionName(const std::string& name);
    // The services library fixed the format: the boxes give way to statics.
    void FixFormat();
    bool IsReady() const;

protected:
    void UpdateButtons() override;
    void OnSessionSelected(CVsmNode*) override { UpdateButtons(); }
    void ShowFavoritesMenu() override;
    void OnListDoubleClicked() override;
    void OnCancel() override;

private:
    void CreateOrOpen();

    std::unique_ptr<Ui::CreateSessionDlg> m_ui;
};

} // namespace vsm::sessions
