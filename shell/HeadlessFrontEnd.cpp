#include "shell/HeadlessFrontEnd.h"

#include "control/VsmControlServices.h"
#include "shell/HeadlessMainWindow.h"
#include "shell/HeadlessOutput.h"
#include "shell/HeadlessShell.h"
#include "shell/LogonFile.h"

#include <QCoreApplication>

namespace vsm::shell {

HeadlessFrontEnd::HeadlessFrontEnd(HeadlessOutput& output)
    : m_output(output),
      m_shell(std::make_unique<HeadlessShell>(output, [] { return GetControlServices(); })) {}

HeadlessFrontEnd::~HeadlessFrontEnd() = default;

IControlShell& HeadlessFrontEnd::Shell() {
    return *m_shell;
}

bool HeadlessFrontEnd::CreateMainWindow() {
    m_mainWindow = std::make_unique<HeadlessMainWindow>(
        m_output, HeadlessMainWindow::Hooks{
                      [] { return static_cast<IVsmControlServices*>(GetControlServices()); },
                      [] { QCoreApplication::quit(); }});
    return m_mainWindow->handle() != 0;
}

// The headless Connect dialog: the logon file named by VESMAR_LOGON_FILE.
bool HeadlessFrontEnd::Connect() {
    LogonFileResult read = ReadLogonFileFromEnvironment();
    if (!read.request) {
        m_output.Line("status", read.problem);
        return true;
    }
    m_output.SetUser(LowerCaseUser(read.request->user));
    ApplyServerOfLogon(*read.request);
    if (CVsmControlServices* services = GetControlServices())
        services->Logon(read.request->user, read.request->password);
    return true;
}

void HeadlessFrontEnd::Tell(const std::string& text, const std::string& caption) {
    m_output.Line("message", caption.empty() ? text : caption + ": " + text);
}

void HeadlessFrontEnd::Report(const std::string& text) {
    m_output.Line("error", text);
}

void HeadlessFrontEnd::DestroyMainWindow() {
    m_mainWindow.reset();
}

} // namespace vsm::shell
