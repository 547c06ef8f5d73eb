#pragma once

#include "delivery/controller/ISendWizard.h"
#include "delivery/windows/SendWizardController.h"
#include "platform/window/WindowTypes.h"

#include <QPointer>
#include <QWizard>

#include <mutex>
#include <string>

class CSendWizPage1;
class CSendWizPage2;
class CSendWizPage3;

// The wizard's window: three pages, titled "Send Wizard Page 1" throughout
// (a second copy of the program finds it by that title and hands it a host
// or a file to open). One at a time, registered while it exists.
class CSendWizardSheet : public QWizard {
    Q_OBJECT
public:
    static constexpr int16_t kWindowStateKey = 21335;
    // The wizard buttons a page asks for.
    static constexpr int kBack = 1;
    static constexpr int kNext = 2;
    static constexpr int kFinish = 4;

    CSendWizardSheet(ISendWizardController& controller, SendWizardHooks hooks,
                     QWidget* parent = nullptr);
    ~CSendWizardSheet() override;

    // The sheet that exists; null when none.
    static CSendWizardSheet* Registered();

    ISendWizardController& Controller() { return m_controller; }
    const SendWizardHooks& Hooks() const { return m_hooks; }
    CSendWizPage1* Page1() const;
    CSendWizPage2* Page2() const;
    CSendWizPage3* Page3() const;

    // Back, next and finish as the flags say, for the page on show.
    void SetWizardButtons(int flags);
    // Ends the modal run from outside: Accepted, or Rejected as Cancel does.
    // Past the wizard's own checks, whose last page's would start the
    // delivery: only the user's Start Delivery does that.
    void End(int result) { QDialog::done(result); }
    // Cancel or the close box: the place is kept, then the wizard ends.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The hidden window a second copy of the program finds by the title.
    vsm::platform::WindowHandle m_window = 0;
    ISendWizardController& m_controller;
    SendWizardHooks m_hooks;
};

// Keeps the registered sheet's place; nothing without a sheet.
void SaveWizardPlacement();

// The wizard as the controller drives it, over the pages above.
class CSendWizardWin final : public ISendWizard {
public:
    CSendWizardWin(ISendWizardController& controller, SendWizardHooks hooks);
    ~CSendWizardWin() override;

    // The wizard that exists; null when none.
    static CSendWizardWin* GetInstance();

    // Runs the sheet modally, then deletes this object. Cancel logs off.
    void Run(const std::string& path) override;
    void FillRecipientsAndMessage(const std::string& recipients,
                                  const std::string& message) override;
    // From the delivery's worker thread: the text goes to the page on the
    // user-interface thread.
    void SetProcessingText(const std::string& name) override;
    void RefreshSummary(const DeliveryRecipientMap& recipients, int32_t cost) override;
    void ShowReconnecting() override;
    void HideReconnecting() override;
    void PostToPage1(int64_t total) override;
    void Close(bool cancel) override;
    void ShowPriceRefused(const std::string& text) override;

    // The running sheet; null before Run and after it.
    CSendWizardSheet* Sheet() const;
    // Whether Run is on the stack.
    bool IsRunning() const { return m_running; }

private:
    ISendWizardController& m_controller;
    SendWizardHooks m_hooks;
    mutable std::mutex m_sheetLock;
    QPointer<CSendWizardSheet> m_sheet;
    bool m_running = false;
    std::string m_recipients;
    std::string m_message;
};

// Deletes the wizard that exists, then makes a new one; null while a wizard
// runs, which stays.
ISendWizard* CreateSendWizard(ISendWizardController& controller, SendWizardHooks hooks);
