#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class CVsmNode;

namespace Ui {
class ProjectInfoDlg;
}

namespace vsm::sessions {

class IBrowserHost;

// "Project Details": the selected project folder's name, owner, dates,
// rights and notes, read-only, and "Details..." for its web page. Modeless,
// a child of its browser, which keeps one and refills it as the selection
// moves. User-interface thread only.
class CProjectInfoDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int32_t kUrlType = 3;

    // Shows itself.
    CProjectInfoDlg(IBrowserHost& host, const CVsmNode* node, QWidget* parent);
    ~CProjectInfoDlg() override;

    void SetNode(const CVsmNode* node);

private:
    void Fill(const CVsmNode* node);

    IBrowserHost& m_host;
    std::unique_ptr<Ui::ProjectInfoDlg> m_ui;
    // Only the id is kept: the browser's list may be reloaded meanwhile.
    int32_t m_nodeId = 0;
};

} // namespace vsm::sessions
