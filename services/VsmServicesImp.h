#pragma once

#include "platform/shell/StartProgram.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CVsmServices;

// The facade's platform part: starts the control application and closes it
// again. It lives from the end of the facade's construction to the facade's
// destruction and never outlives it.
class CVsmServicesImp final {
public:
    explicit CVsmServicesImp(CVsmServices* facade) : m_facade(facade) {}
    CVsmServicesImp(const CVsmServicesImp&) = delete;
    CVsmServicesImp& operator=(const CVsmServicesImp&) = delete;

    // Checks the versions and starts the control application with the host's
    // identification (CVsmServices::Initialize); true when that returns, which
    // it does only after a start.
    virtual bool Launch();
    // Posts WM_CLOSE to the control application's main window, else to its
    // Connect dialog; only to a window of the process that registered with the
    // library or that the library started. False when there is none.
    virtual bool CloseControlApplication();

    // Starts the executable and remembers the process, whose end the facade
    // hears of from the host thread's queue while it is the latest started;
    // false when it cannot be started.
    bool Start(const std::string& executable, const std::vector<std::string>& arguments);

private:
    void OnStartedProgramEnded(const vsm::platform::StartedProgram& program);

    CVsmServices* m_facade;
    std::optional<vsm::platform::StartedProgram> m_started;
    // What tells a watch that outlives this object that it is gone.
    std::shared_ptr<CVsmServicesImp*> m_self = std::make_shared<CVsmServicesImp*>(this);
};
