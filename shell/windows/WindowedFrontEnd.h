#pragma once

#include "delivery/windows/SendWizardController.h"
#include "shell/ShellFrontEnd.h"
#include "shell/WebPages.h"
#include "shell/windows/ChatServices.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedDeliveryUi.h"

#include <functional>
#include <memory>

// The control application's windows as its front end: the main frame over
// the real services, the Connect dialog (or the logon file), the About box,
// and web pages through the desktop's browser.
namespace vsm::shell {

class HeadlessOutput;
class WindowedShell;

// The main frame's view of the process's services.
class FrameServices final : public IFrameServices {
public:
    IVsmGluey* Collaboration() override;
    IVsmGluey* Delivery() override;
    AppMode Mode() override;
    bool IsCriticalOperation() override;
    bool IsTransferRunning() override;
    bool IsPaused() override;
    int32_t SessionId() override;
    int32_t ProjectId() override;
    void SendChat(const std::string& text) override;
    CPreferences* Preferences() override;
    void BeginModal() override;
    void EndModal() override;
};

class WindowedFrontEnd final : public ShellFrontEnd {
public:
    // deliverySource: what the first send wizard packs; empty for none.
    explicit WindowedFrontEnd(HeadlessOutput& output, std::string deliverySource = {});
    ~WindowedFrontEnd() override;

    IControlShell& Shell() override;
    IDeliveryUi* DeliveryUi() override { return &m_delivery; }
    bool CreateMainWindow() override;
    bool Connect() override;
    bool MayLogOnWithoutDialog() override;
    void Tell(const std::string& text, const std::string& caption) override;
    void Report(const std::string& text) override;
    void DestroyMainWindow() override;
    // SIGUSR1 and SIGUSR2 press the status window's Pause and Cancel; the
    // ending signals keep a delivery under way for the next start before the
    // close they ask for.
    bool TakeDeliverySignal(int signal) override;
    void OnHostEnded() override;

    // Runs the Connect dialog; true once it logged the user on. Page 2 or 3
    // puts the delivery pages (Send, Receive) in front, else the logon page;
    // the page a logon starts from decides between the control services and
    // the delivery controller.
    bool ShowConnectDialog(int32_t page = 0);
    CMainFrame* MainFrame() const { return m_frame.get(); }
    // What ends the program, on every path: the main window closed, a
    // delivery's windows done, a Connect dialog ended without a logon. The
    // default records the user's end and exits the event loop.
    void SetQuit(std::function<void()> quit) { m_quit = std::move(quit); }

private:
    // The start's logon: the logon file's, else the Connect dialog's.
    bool ConnectFirst();
    void OpenUserPage(const std::string& url, bool countVisit);
    void OpenPushedPage(const std::string& url);
    WindowedDeliveryUi::Hooks DeliveryHooks();
    // A delivery page asked for: the open Connect dialog turns to it, else
    // a Connect dialog with that page in front runs; its Quit ends the program.
    void ShowDeliveryPage(int32_t page);
    // The delivery controller logged on: the Connect dialog goes, the
    // controller carries on (the wizard, or locating the delivery).
    void OnDeliveryLoggedOn();

    HeadlessOutput& m_output;
    FrameServices m_services;
    ControlServicesChat m_chat;
    WebPageOpener m_pages;
    std::unique_ptr<WindowedShell> m_shell;
    GlueySendWizardController m_wizardController;
    WindowedDeliveryUi m_delivery{DeliveryHooks()};
    // What the start named to send, until a send's logon takes it.
    std::string m_deliverySource;
    // The delivery controller logged on while the dialog ran.
    bool m_deliveryLoggedOn = false;
    std::function<void()> m_quit;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_loggedOn = false;
    // Why the logon file's server could not be stored as the main window was
    // made; empty when it was, or when there was none to store.
    std::string m_serverNotStored;
};

} // namespace vsm::shell
