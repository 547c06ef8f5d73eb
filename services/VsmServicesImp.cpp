#include "services/VsmServicesImp.h"

#include "channel/IMessenger.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/LogScope.h"
#include "platform/window/ProcessEndWatch.h"
#include "platform/window/Window.h"
#include "platform/window/WindowDirectory.h"
#include "services/SdkVersion.h"
#include "services/VsmServices.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace wnd = vsm::platform;

namespace {

// The titles of the control application's main window and, before the user
// logs on, of its Connect dialog.
constexpr const char* kControlWindowTitles[] = {"VesmarControl", "Connect to Vesmar Network"};

} // namespace

bool CVsmServicesImp::Launch() {
    const std::string version = m_facade->GetVersionString();
    m_facade->Initialize(m_facade->GetVendorProductId(), version.c_str(), VSM_SDK_VERSION);
    return true;
}

bool CVsmServicesImp::Start(const std::string& executable,
                            const std::vector<std::string>& arguments) {
    auto started = wnd::startProgram(executable, arguments);
    if (!started) {
        CLogScope scope(LOG_SOURCE_API, "CVsmServicesImp::Start");
        VSM_LOG(LOG_LEVEL_ERROR, "Could not start " << executable << ": " << std::strerror(errno));
        return false;
    }
    m_started = started;
    // The program is heard of even if it ends before it registers with the
    // library (a start that fails, a crash), which nothing else would tell.
    // The watch runs from the host thread's queue: no thread of our own.
    const std::weak_ptr<CVsmServicesImp*> self = m_self;
    const vsm::platform::StartedProgram program = *started;
    if (!wnd::watchProcessEnd(program.pid, program.startTime, [self, program] {
            if (const std::shared_ptr<CVsmServicesImp*> alive = self.lock())
                (*alive)->OnStartedProgramEnded(program);
        })) {
        CLogScope scope(LOG_SOURCE_API, "CVsmServicesImp::Start");
        VSM_LOG(LOG_LEVEL_WARNING, "The started control application cannot be watched");
    }
    return true;
}

void CVsmServicesImp::OnStartedProgramEnded(const vsm::platform::StartedProgram& program) {
    // One started before the latest launch is no longer what the host waits for.
    if (!m_started || m_started->pid != program.pid || m_started->startTime != program.startTime)
        return;
    m_facade->OnLaunchedControlApplicationEnded();
}

bool CVsmServicesImp::CloseControlApplication() {
    struct Process {
        int32_t pid;
        uint64_t startTime;
    };
    std::vector<Process> ours;
    const VsmWindowHandle linked = IMessenger::GetMessenger()->GetRemoteWnd();
    const auto peer = wnd::windowDirectory::lookup(linked);
    if (peer)
        ours.push_back({peer->pid, peer->startTime});
    if (m_started)
        ours.push_back({m_started->pid, m_started->startTime});
    const auto isOurs = [&ours](const wnd::WindowEntry& entry) {
        for (const Process& process : ours)
            if (entry.pid == process.pid && entry.startTime == process.startTime)
                return true;
        return false;
    };
    if (ours.empty())
        return false;
    // Unlinked first, so that the control application, closing, sends nothing
    // back and never waits on a host that may no longer run its loop. Both are
    // posted to the same thread of it, which takes them in this order.
    // A messenger linked to its own window (a loopback) is left linked.
    if (peer && peer->pid != static_cast<int32_t>(::getpid()))
        wnd::postMessage(linked, WM_VSM_REGISTER_WND, 0, 0);
    for (const char* title : kControlWindowTitles)
        if (const wnd::WindowHandle window = wnd::windowDirectory::findByTitle(title, isOurs))
            return wnd::postMessage(window, wnd::WM_CLOSE, 0, 0);
    return false;
}
