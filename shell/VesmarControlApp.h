#pragma once

#include "shell/CommandLineInfoEx.h"
#include "shell/ProcessServices.h"

#include "platform/window/WindowTypes.h"

#include <functional>
#include <memory>

class CVsmControlServices;

namespace vsm::platform {
class QtDispatcher;
}

// The control application: starts its services in their fixed order, makes the
// main window, refuses a clock the server would refuse, links the command
// channel to the host that started it (and ends with that host), hands the
// facade the host's product, runs the first activity of the start, and tears
// everything down in the reverse of its fixed order when it goes. What it
// shows goes through its front end: the windows or the headless lines. Made
// and destroyed on the thread that runs the Qt application.
namespace vsm::shell {

class HostProcessWatch;
class ShellFrontEnd;

class CVesmarControlApp {
public:
    // makeFrontEnd runs once the control services exist, so that the front
    // end may reach them; localYear gives the year of the local clock.
    using FrontEndMaker = std::function<std::unique_ptr<ShellFrontEnd>()>;
    CVesmarControlApp(CCommandLineInfoEx commandLine, FrontEndMaker makeFrontEnd,
                      ProcessServices services = ProcessServices::Real(),
                      std::function<int()> localYear = nullptr);
    ~CVesmarControlApp();
    CVesmarControlApp(const CVesmarControlApp&) = delete;
    CVesmarControlApp& operator=(const CVesmarControlApp&) = delete;

    // False when the start failed or ended; the loop is not to run then.
    bool InitInstance();

    CVsmControlServices* GetControlServices() const { return m_services.get(); }

private:
    bool CreateServices();
    void LinkHost();
    // A start that ends before it runs tells the host that launched it why:
    // the logon the host waits for will not come.
    void TellHostTheStartFailed(const std::string& problem);
    void WatchHost(platform::WindowHandle host);
    void SetProductInfo();
    bool RunFirstActivity();

    const CCommandLineInfoEx m_commandLine;
    FrontEndMaker m_makeFrontEnd;
    ProcessServices m_processServices;
    std::function<int()> m_localYear;
    std::unique_ptr<platform::QtDispatcher> m_dispatcher;
    std::unique_ptr<CVsmControlServices> m_services;
    std::unique_ptr<ShellFrontEnd> m_frontEnd;
    std::unique_ptr<HostProcessWatch> m_hostWatch;
};

} // namespace vsm::shell
