#pragma once

#include "shell/windows/ConnectDialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPreferences;

// The Connect dialog's two delivery pages: "Send Delivery", where a sender
// logs on, and "Receive Delivery", where a recipient types or pastes a
// delivery key. The pages only collect the input; the dialog shows the logon
// progress and the delivery controller does the rest.
namespace vsm::shell {

struct DeliveryLogonHooks {
    // Receives by the key as found, in lower case; by default the delivery
    // controller's receive.
    std::function<void(const std::string& key)> receiveByKey;
    // Opens a web page the user asked for (registration, account); by
    // default in the user's browser.
    std::function<void(const std::string& url)> openPage;
    // "Server FQDN2" chooses the web site.
    CPreferences* preferences = nullptr;
    // Where "RND.txt" is looked for; empty: DeliveryConfigFolders().
    std::vector<std::string> configFolders;
};

class CGetDeliveryLoginPage : public CVCLoginPage {
    Q_OBJECT
public:
    explicit CGetDeliveryLoginPage(DeliveryLogonHooks hooks, QWidget* parent = nullptr);
    ~CGetDeliveryLoginPage() override;

    void OnOK() override;
    void FocusOk() override;
    void ShowFailure(const QString& text) override;
    std::string KeyText() const;
    void SetKeyText(const std::string& text);

private:
    void OnKeyChanged();

    struct Controls;
    std::unique_ptr<Controls> m_controls;
    DeliveryLogonHooks m_hooks;
};

class CSendDeliveryLoginPage : public CVCLoginPage {
    Q_OBJECT
public:
    explicit CSendDeliveryLoginPage(DeliveryLogonHooks hooks, QWidget* parent = nullptr);
    ~CSendDeliveryLoginPage() override;

    // Fills the fields from the owner's user name, password and flag.
    void Load();
    void OnOK() override;
    void FocusOk() override;
    void ShowFailure(const QString& text) override;
    void OpenRegistrationPage();
    void OpenAccountPage();

private:
    struct Controls;
    std::unique_ptr<Controls> m_controls;
    DeliveryLogonHooks m_hooks;
};

// Puts the delivery pages in the dialog's sheet before its logon page: "Send
// Delivery" first, "Receive Delivery" second (SelectPage 2 and 3); the page in
// front stays in front.
void UseDeliveryPages(CVCLoginDialog& dialog, DeliveryLogonHooks hooks = {});

// The Receive Delivery page comes to the front holding the key.
void ShowDeliveryKey(CVCLoginDialog& dialog, const std::string& key);

} // namespace vsm::shell
