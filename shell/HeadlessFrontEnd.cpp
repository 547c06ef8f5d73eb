/*
 * Runs the control application's start, logon, signals and messages without windows by handing
 * them to a shell, a delivery user interface and a main window that write to one shared output.
 * Connect picks the kind of run: a send, a refused request for a delivery that is not there, or a
 * collaboration logon from the logon file. The delivery user interface reaches the same Connect
 * through the callback set in the constructor. The refusals go through Report, which keeps the
 * text for LastReport, and record an exit status.
 */
#include "shell/HeadlessFrontEnd.h"

#include "control/VsmControlServices.h"
#include "delivery/controller/DeliveryGluey.h"
#include "platform/window/Window.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessDelivery.h"
#include "shell/HeadlessMainWindow.h"
#include "shell/HeadlessOutput.h"
#include "shell/HeadlessShell.h"
#include "shell/LogonFile.h"
#include "shell/TerminationSignals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstring>

namespace vsm::shell {

HeadlessFrontEnd::HeadlessFrontEnd(HeadlessOutput& output, const CCommandLineInfoEx& commandLine)
    : m_output(output),
      m_shell(std::make_unique<HeadlessShell>(output, [] { return GetControlServices(); })),
      m_delivery(std::make_unique<HeadlessDeliveryUi>(
          output, HeadlessDeliveryOptions::FromCommandLine(commandLine), [] {
              // Closes as the user would, logging off first.
              if (!platform::postMessage(platform::mainWindow(), platform::WM_CLOSE, 0, 0))
                  QCoreApplication::quit();
          })) {
    // The callback drops Connect's result, so the refusals written out in Connect call Quit
    // themselves.
    m_delivery->SetConnect([this] { Connect(); });
}

// Defined here, where the classes that the header only declares are complete, as unique_ptr needs
// to delete them.
HeadlessFrontEnd::~HeadlessFrontEnd() = default;

IControlShell& HeadlessFrontEnd::Shell() {
    return *m_shell;
}

IDeliveryUi* HeadlessFrontEnd::DeliveryUi() {
    return m_delivery.get();
}

bool HeadlessFrontEnd::CreateMainWindow() {
    // A receive by ticket logs on without the Connect dialog: the logon
    // file still names the server.
    if (const std::string problem = ApplyServerOfNamedLogonFile(); !problem.empty()) {
        Report(problem);
        RecordExitFailure(ExitStatus::StartFailed);
        return false;
    }
    m_mainWindow = std::make_unique<HeadlessMainWindow>(
        m_output,
        HeadlessMainWindow::Hooks{
            [] { return static_cast<IVsmControlServices*>(GetControlServices()); },
            [] { QCoreApplication::quit(); }, [] { return CDeliveryGluey::GetInstance(); }});
    // A handle of 0 means the window could not be made; unlike the refusal above, this failure is
    // neither reported nor recorded here.
    return m_mainWindow->handle() != 0;
}

// The headless Connect dialog: the logon file named by VESMAR_LOGON_FILE.
bool HeadlessFrontEnd::Connect() {
    // Comes first, so a line with both a source and -autoResume logs on to send instead of being
    // refused below.
    if (m_delivery->IsSending())
        return m_delivery->LogOnToSend();
    // A line that asks for a delivery to resume or receive, without one to
    // resume or a ticket naming one, asks for nothing that a collaboration
    // logon would do.
    const HeadlessDeliveryOptions& options = m_delivery->Options();
    if (options.autoResume || !options.downloadFolder.empty()) {
        Report("nothing to resume: no interrupted delivery is kept, and no ticket file is named");
        RecordExitFailure(ExitStatus::UnusableInput);
        m_delivery->Quit();
        return false;
    }
    // A send asked for without a source has nothing to price or wait for.
    if (options.asksToSend) {
        Report("no source: -deliverySource names nothing to send");
        RecordExitFailure(ExitStatus::UnusableInput);
        m_delivery->Quit();
        return false;
    }
    LogonFileResult read = ReadLogonFileFromEnvironment();
    // Without a usable logon file the program goes on logged off: true tells that the start
    // continues, not that a logon succeeded.
    if (!read.request) {
        m_output.Line("status", read.problem);
        return true;
    }
    // Set before the server is applied, so that a problem reported below already carries the
    // user's name.
    m_output.SetUser(LowerCaseUser(read.request->user));
    if (const std::string problem = ApplyServerOfLogon(*read.request); !problem.empty()) {
        Report(problem);
        RecordExitFailure(ExitStatus::StartFailed);
        m_delivery->Quit();
        return false;
    }
    if (CVsmControlServices* services = GetControlServices())
        services->Logon(read.request->user, read.request->password);
    return true;
}

bool HeadlessFrontEnd::MayOfferToResume(const std::string& stateFile) {
    return m_delivery->MayOfferToResume(stateFile);
}

bool HeadlessFrontEnd::MayOpenTicket(const std::string& stateFile) {
    return m_delivery->MayOpenTicket(stateFile);
}

void HeadlessFrontEnd::Tell(const std::string& text, const std::string& caption) {
    m_output.Line("message", caption.empty() ? text : caption + ": " + text);
}

void HeadlessFrontEnd::Report(const std::string& text) {
    m_lastReport = text;
    m_output.Line("error", text);
}

bool HeadlessFrontEnd::TakeDeliverySignal(int signal) {
    if (signal == SIGUSR1) {
        m_delivery->PressPause();
    } else if (signal == SIGUSR2) {
        m_delivery->PressCancel();
    } else {
        // The delivery hears of the signal before false lets the caller close the program.
        if (IsEndingSignal(signal))
            m_delivery->OnTerminationSignal(strsignal(signal));
        return false;
    }
    return true;
}

// The host's end is treated as a termination signal, so a delivery under way is kept for
// -autoResume.
void HeadlessFrontEnd::OnHostEnded() {
    m_delivery->OnTerminationSignal(kHostEndedName);
}

void HeadlessFrontEnd::DestroyMainWindow() {
    m_mainWindow.reset();
}

} // namespace vsm::shell
