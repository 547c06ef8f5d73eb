#pragma once

#include "platform/window/WindowTypes.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CPreferences;
class IVsmGluey;
class QLabel;
class QTabWidget;

// The Connect dialog, "Connect to Vesmar Network ": a sheet of logon pages
// beside the program's picture. It keeps the user name and password the
// pages show, stores them (the password scrambled, in its own file, when the
// user asks to save it), runs the logon progress window while a logon runs,
// and takes a second start's hand-over while it is the program's window.
namespace vsm::shell {

class CVCLoginDialog;
class CVCLoginProgress;

// A status or failure text of the server as the logon windows show it: its
// control characters blanked.
QString ShownServerText(const std::string& text);

// A page of the dialog's sheet. The dialog hands itself to each page; the
// page reaches the user name, password and the dialog's operations through it.
class CVCLoginPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void SetOwner(CVCLoginDialog* owner) { m_owner = owner; }
    CVCLoginDialog* Owner() const { return m_owner; }
    // The dialog's OK, passed to the page in front.
    virtual void OnOK() = 0;
    // The page's own OK button takes the focus.
    virtual void FocusOk() {}
    // A logon the page started ended without success: the page shows why
    // and takes the user's input again.
    virtual void ShowFailure(const QString& /*text*/) {}
    // What the page shows of the logon's progress.
    virtual void SetProgressText(const QString& /*text*/) {}
    virtual QString ProgressText() const { return {}; }

private:
    CVCLoginDialog* m_owner = nullptr;
};

// The collaboration logon page: user name, password, "Save &Password",
// "&Settings...", Connect and Quit.
class CCollaborationLogonPage : public CVCLoginPage {
    Q_OBJECT
public:
    explicit CCollaborationLogonPage(QWidget* parent = nullptr);
    ~CCollaborationLogonPage() override;

    // Fills the fields from the owner's members.
    void Load();
    void OnOK() override;
    void FocusOk() override;
    void ShowFailure(const QString& text) override;
    void SetProgressText(const QString& text) override;
    QString ProgressText() const override;

private:
    struct Controls;
    std::unique_ptr<Controls> m_controls;
};

class CVCLoginDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t kWindowStateKey = 17220;
    static constexpr int kFirstAboutCommand = 16;
    static constexpr int kLastAboutCommand = 31;
    // The password's longest saved length with the built-in key.
    static constexpr size_t kLongestSavedPassword = 60;

    struct Hooks {
        // The object that logs on (the control services in collaboration,
        // the delivery controller in the delivery modes); may give null.
        std::function<IVsmGluey*()> gluey;
        CPreferences* preferences = nullptr;
        // A file a second start handed over (a delivery ticket or state).
        std::function<void(const std::string& path)> openDeliveryFile;
        // A modal section runs (a delivery is paused by it).
        std::function<bool()> isModal;
        // The send wizard or the delivery status window exists.
        std::function<bool()> deliveryWindowOpen;
        // The host a second start handed over.
        std::function<void(platform::WindowHandle host)> linkHost;
        std::function<void()> about;
        // The logon help page.
        std::function<void()> openHelp;
        // The settings sheet; the default runs the network preferences.
        std::function<void()> settings;
    };

    // Without pages it gets the collaboration logon page.
    explicit CVCLoginDialog(Hooks hooks, QWidget* parent = nullptr);
    ~CVCLoginDialog() override;

    // The dialog that is open, or null.
    static CVCLoginDialog* Open();
    // The text the last store scrambled the password into.
    static std::string GetScrambledPassword();

    // What logging on again needs when an interrupted delivery resumes.
    struct ResumeHooks {
        IVsmGluey* gluey = nullptr;
        CPreferences* preferences = nullptr;
        std::function<bool()> autoResume;
        // True when the user agrees to resume.
        std::function<bool()> confirmResume;
        std::function<void()> deleteStateFile;
        QWidget* progressParent = nullptr;
    };
    // Logs on with the user of the preferences and the scrambled password;
    // false when the user declined, no progress window could be made or the
    // logon could not start.
    static bool LogonWithSavedPassword(const std::string& scrambled, const ResumeHooks& hooks);

    // Runs the dialog until it ends; hiding it (for the progress window)
    // does not end it. QDialog::Accepted once a logon succeeded.
    int RunModal();

    void AddPage(CVCLoginPage* page, const QString& title);
    void InsertPage(int index, CVCLoginPage* page, const QString& title);
    CVCLoginPage* ActivePage() const;
    // The collaboration logon page comes to the front.
    void SelectLogonPage();
    // The page in front logs on for collaboration.
    bool LogonPageInFront() const;
    QTabWidget* Sheet() const { return m_sheet; }
    // 2 selects the first page, 3 the second; other values change nothing.
    void SelectPage(int page);

    const std::string& UserName() const { return m_userName; }
    const std::string& Password() const { return m_password; }
    bool SavePassword() const { return m_savePassword; }
    void SetUserName(const std::string& user) { m_userName = user; }
    void SetPassword(const std::string& password) { m_password = password; }
    void OnSavePassword() { m_savePassword = !m_savePassword; }
    void SetSavePassword(bool save) { m_savePassword = save; }

    // Saving data exchange: the stored values are written.
    void UpdateData(bool save);
    // A page's logon: stores the values, shows the progress window and logs
    // on through the hooks' object. False when no logon started.
    bool Logon();
    void ShowLogonProgress();
    CVCLoginProgress* Progress() const;
    // The logon failed: the progress goes, the page in front shows the text.
    void ShowLogonFailed(const std::string& text);
    void SetProgressText(const std::string& text);
    QString ProgressText() const;

    // OK: the page in front's.
    void OnOK();
    void OnSettings();
    void OnQuit();
    // The request to close: ends with OK; 1.
    int OnCloseRequest();
    // The system menu's commands: 16 to 31 the About box.
    bool OnSysCommand(int command);
    // A second start's block; true when taken.
    bool OnCopyData(const platform::CopyData& block);
    // The platform window a second start finds by the title.
    platform::WindowHandle Handle() const { return m_window; }

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void done(int result) override;

private:
    void WriteStoredValues();
    void DestroyWindowState();
    void MakePageOkDefault();
    void FocusPageInFront();

    Hooks m_hooks;
    std::string m_password;
    std::string m_userName;
    bool m_savePassword = false;
    QTabWidget* m_sheet = nullptr;
    QLabel* m_picture = nullptr;
    platform::WindowHandle m_window = 0;
    bool m_placed = false;
    bool m_stored = false;
    // The progress window this dialog's logon opened: the only one it closes
    // when it goes (a delivery's may open after it ended).
    QPointer<CVCLoginProgress> m_progress;
};

// The logon progress window: a busy indicator, the status text, Cancel and
// (after a failure) Help. Cancel logs off what logs on. At most one exists;
// while it does, the Connect dialog is hidden. It deletes itself once closed.
class CVCLoginProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int16_t kWindowStateKey = 19536;

    CVCLoginProgress(std::function<IVsmGluey*()> gluey, std::function<void()> openHelp,
                     QWidget* parent = nullptr);
    ~CVCLoginProgress() override;

    static CVCLoginProgress* Open();

    void SetStatusText(const QString& text);
    QString StatusText() const;
    void SetTitle(const QString& title);
    void StopAnimation();
    bool Animating() const;
    void DisableCancel();
    void ShowHelpButton();
    void OnCancel();
    void OnHelp();
    // The request to close.
    void CloseWindow();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Controls;
    std::unique_ptr<Controls> m_controls;
    std::function<IVsmGluey*()> m_gluey;
    std::function<void()> m_openHelp;
    // The text as given; the label shows it with break chances in long words.
    QString m_statusText;
    bool m_closing = false;
};

} // namespace vsm::shell
