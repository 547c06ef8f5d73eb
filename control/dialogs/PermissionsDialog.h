#pragma once

#include "control/dialogs/PermissionList.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IVsmControlServices;

namespace Ui {
class PermissionsDialog;
}

// "Set Permissions": the owner and the users and groups that hold
// permissions on one project folder or session, each with its level. Asks
// the control services for the list when given its target, waits (only
// Cancel works) until the list arrives, and sends the edited list back with
// OK. Modeless; it deletes itself when it closes and then tells its opener.
namespace vsm::dialogs {

class CPermissionsDialog : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        // The control services of the moment (null once gone).
        std::function<IVsmControlServices*()> services;
        // The dialog is going away (OK, Cancel or closed).
        std::function<void()> closed;
    };

    explicit CPermissionsDialog(Hooks hooks, QWidget* parent = nullptr);
    ~CPermissionsDialog() override;

    // Shows the dialog modeless and on top.
    void Create();
    // kind 1 project folder, 2 session. Asks for the target's permissions.
    void SetTarget(int32_t id, int32_t kind, const std::string& name);
    // Replaces the list by the received buffer; false, changing nothing, when
    // the buffer cannot be read.
    bool LoadPermissions(const uint8_t* data, size_t size);

    const std::vector<PermissionEntry>& Entries() const { return m_entries; }
    const std::string& Owner() const { return m_owner; }

private:
    void Refresh(int selected);
    void OnSelection();
    void OnLevel(int level);
    void Remove();
    void Add(int32_t kind);
    void AddNames(int32_t kind);
    void OnOK();
    void ReportClosed();
    int SelectedRow() const;

    std::unique_ptr<Ui::PermissionsDialog> m_ui;
    Hooks m_hooks;
    int32_t m_targetId = 0;
    int32_t m_targetKind = 0;
    std::string m_owner;
    std::vector<PermissionEntry> m_entries;
    bool m_closedReported = false;
    // Finished, and to be deleted once no wait of Add runs.
    bool m_finished = false;
    int m_modalDepth = 0;
    QPointer<QDialog> m_addDialog;
};

} // namespace vsm::dialogs
