#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class CVsmNode;

namespace Ui {
class SessionDetailsDlg;
}

namespace vsm::sessions {

class IBrowserHost;

// "Session Details": the selected session's name, project, application,
// owner, size, format, dates, rights, contributors and notes, read-only, and
// "Details..." for its web page. Modeless, a child of its browser, which keeps
// one and refills it as the selection moves. User-interface thread only.
class CSessionDetailsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int32_t kUrlType = 4;

    // Shows itself.
    CSessionDetailsDlg(IBrowserHost& host, const CVsmNode* node, const std::string& projectName,
                       QWidget* parent);
    ~CSessionDetailsDlg() override;

    void SetNode(const CVsmNode* node, const std::string& projectName);

private:
    IBrowserHost& m_host;
    std::unique_ptr<Ui::SessionDetailsDlg> m_ui;
    int32_t m_nodeId = 0;
};

} // namespace vsm::sessions
