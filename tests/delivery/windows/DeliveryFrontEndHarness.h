#pragma once

// The program's delivery answers without windows, for end-to-end window tests
// that put real windows in place of one or two of them: a test derives from
// ForwardingDeliveryUi, overrides what it shows, and runs the program with a
// HeadlessFrontEndWith<ItsUi>.
#include "delivery/controller/IDeliveryUi.h"
#include "shell/HeadlessFrontEnd.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellFrontEnd.h"
#include "tests/support/TempFolder.h"

#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace vsm::test {

// Passes every answer on to the program's own answers without windows.
class ForwardingDeliveryUi : public IDeliveryUi {
public:
    explicit ForwardingDeliveryUi(IDeliveryUi& others) : m_others(others) {}

    void ShowMessage(const std::string& t, const std::string& c) override {
        m_others.ShowMessage(t, c);
    }
    bool AskOkCancel(const std::string& t) override { return m_others.AskOkCancel(t); }
    bool AskYesNo(const std::string& t, const std::string& c) override {
        return m_others.AskYesNo(t, c);
    }
    ResumeChoice AskToResume(const std::string& t, const std::string& c) override {
        return m_others.AskToResume(t, c);
    }
    std::optional<std::string> ChooseFolder(const std::string& t) override {
        return m_others.ChooseFolder(t);
    }
    std::optional<std::string> ChooseSummaryFile(const std::string& n) override {
        return m_others.ChooseSummaryFile(n);
    }
    KeyWarningAnswer ShowKeyWarning(const KeyWarning& w) override {
        return m_others.ShowKeyWarning(w);
    }
    void ShowConnecting() override { m_others.ShowConnecting(); }
    void SetLoginProgressText(const std::string& t) override { m_others.SetLoginProgressText(t); }
    void ShowLogonFailed(const std::string& t) override { m_others.ShowLogonFailed(t); }
    void CloseLoginProgress() override { m_others.CloseLoginProgress(); }
    void ShowLoginDialog(int32_t p) override { m_others.ShowLoginDialog(p); }
    bool LogonWithSavedPassword() override { return m_others.LogonWithSavedPassword(); }
    void ShowReconnect(int32_t d) override { m_others.ShowReconnect(d); }
    void OpenUrl(const std::string& u) override { m_others.OpenUrl(u); }
    void OpenFolder(const std::string& f) override { m_others.OpenFolder(f); }
    IDelivStatusWindow* GetStatusWindow() override { return m_others.GetStatusWindow(); }
    IDelivStatusWindow* CreateStatusWindow() override { return m_others.CreateStatusWindow(); }
    void CloseStatusWindow() override { m_others.CloseStatusWindow(); }
    void Quit() override { m_others.Quit(); }
    ISendWizard* GetSendWizard() override { return m_others.GetSendWizard(); }
    ISendWizard* CreateSendWizard() override { return m_others.CreateSendWizard(); }

protected:
    IDeliveryUi& m_others;
};

// The front end without windows whose delivery answers go through Ui first.
template <typename Ui> class HeadlessFrontEndWith final : public shell::ShellFrontEnd {
public:
    HeadlessFrontEndWith(shell::HeadlessOutput& output, const CCommandLineInfoEx& line)
        : m_headless(output, line), m_ui(*m_headless.DeliveryUi()) {}

    IControlShell& Shell() override { return m_headless.Shell(); }
    IDeliveryUi* DeliveryUi() override { return &m_ui; }
    bool CreateMainWindow() override { return m_headless.CreateMainWindow(); }
    bool Connect() override { return m_headless.Connect(); }
    void Tell(const std::string& t, const std::string& c) override { m_headless.Tell(t, c); }
    void Report(const std::string& t) override { m_headless.Report(t); }
    void DestroyMainWindow() override { m_headless.DestroyMainWindow(); }
    Ui& DeliveryAnswers() { return m_ui; }

private:
    shell::HeadlessFrontEnd m_headless;
    Ui m_ui;
};

template <typename Condition> bool PumpUntil(Condition condition) {
    return QTest::qWaitFor(condition, 30000);
}

// The folder "Song" a delivery sends (a note and a take large enough to
// travel on its own), and ann's logon file for the stand-in at `port`; the
// path of the folder.
inline std::string MakeSongAndLogon(const TempFolder& work, int port) {
    namespace fs = std::filesystem;
    const std::string song = work.file("Song");
    fs::create_directories(song + "/takes");
    std::ofstream(song + "/notes.txt") << "bridge twice\n";
    std::ofstream(song + "/takes/take1.raw") << std::string(70000, 'x');
    {
        std::ofstream logon(work.file("logon"));
        logon << "user=ann\npassword=annpw\nserver=127.0.0.1\nport=" << port << "\n";
    }
    ::chmod(work.file("logon").c_str(), 0600);
    return song;
}

} // namespace vsm::test
