#pragma once

#include "shell/CommandLineInfoEx.h"

#include <memory>

class CVsmControlServices;

namespace vsm::platform {
class QtDispatcher;
}

// The control application: starts its services in their fixed order, makes the
// main window, links the command channel to the host that started it, hands
// the facade the host's product, logs on, and tears everything down in the
// reverse of its fixed order when it goes. Runs without windows: the headless
// shell shows what windows would. Made and destroyed on the thread that runs
// the QCoreApplication.
namespace vsm::shell {

class HeadlessMainWindow;
class HeadlessOutput;
class HeadlessShell;

class CVesmarControlApp {
public:
    CVesmarControlApp(CCommandLineInfoEx commandLine, HeadlessOutput& output);
    ~CVesmarControlApp();
    CVesmarControlApp(const CVesmarControlApp&) = delete;
    CVesmarControlApp& operator=(const CVesmarControlApp&) = delete;

    // False when the start failed; the loop is not to run then.
    bool InitInstance();

private:
    bool CreateServices();
    void LinkHost();
    void SetProductInfo();
    // The headless Connect dialog: the logon file named by VESMAR_LOGON_FILE.
    void LogOnFromFile();

    const CCommandLineInfoEx m_commandLine;
    HeadlessOutput& m_output;
    std::unique_ptr<platform::QtDispatcher> m_dispatcher;
    std::unique_ptr<CVsmControlServices> m_services;
    std::unique_ptr<HeadlessShell> m_shell;
    std::unique_ptr<HeadlessMainWindow> m_mainWindow;
};

} // namespace vsm::shell
