// VesmarControl: the control application beside the host. Started by the
// services library as
//   VesmarControl -umaWnd WINDOW -vendorId ID -vendorVersion TEXT
// it links to the host's command channel, logs on, and runs until the user,
// the host (closing it, or its process ending), the server or a SIGTERM or
// SIGINT closes it; without windows SIGUSR1 and SIGUSR2 pause and cancel a
// delivery. With a display it shows its windows; with --headless,
// with VESMAR_HEADLESS=1 or without a display it runs without them, and what
// a window would show is one line on standard error. Exit status 0 when
// what the command line asked for was done, also after a close or a
// termination signal; shell/ExitStatus.h (and README) list the others.
#include "persistence/BlockCipherWork.h"
#include "platform/window/ProcessLink.h"
#include "platform/window/Window.h"
#include "shell/CommandLineInfoEx.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessDelivery.h"
#include "shell/HeadlessFrontEnd.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellChoice.h"
#include "shell/TerminationSignals.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/WindowedStart.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Threads that Qt and the desktop libraries it loads start and own: its
// global pool, the display connection's reader, the session bus's and
// GLib's main and bus threads. They end with the process; none is ours to
// join.
constexpr std::array<std::string_view, 6> kLibraryThreadNames = {
    "Thread (pooled)", "QXcbEventQueue", "QDBusConnection", "gmain", "gdbus", "dconf worker"};

bool IsLibraryThread(const std::string& name) {
    return std::find(kLibraryThreadNames.begin(), kLibraryThreadNames.end(), name) !=
           kLibraryThreadNames.end();
}

// The names of the threads still running besides this one, other than the
// process link's and the libraries', which end by themselves.
std::vector<std::string> UnjoinedThreads() {
    std::error_code error;
    std::vector<std::string> names;
    const std::string self = std::to_string(gettid());
    for (auto entry = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (entry->path().filename() == self)
            continue;
        std::ifstream comm(entry->path() / "comm");
        std::string name;
        // A thread that ended while the folder was read has no name to read.
        if (!std::getline(comm, name))
            continue;
        if (name.rfind(vsm::platform::processLink::kThreadNamePrefix, 0) != 0 &&
            !IsLibraryThread(name))
            names.push_back(name);
    }
    return names;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked mask.
    vsm::shell::TerminationSignals termination;
    const std::vector<std::string> arguments =
        vsm::shell::WithoutShellFlag(std::vector<std::string>(argv, argv + argc));
    const bool windowed =
        vsm::shell::ChooseShell(std::vector<std::string>(argv, argv + argc), [](const char* name) {
            return std::getenv(name);
        }) == vsm::shell::ShellKind::Windowed;
    std::unique_ptr<QCoreApplication> application;
    if (windowed)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    vsm::shell::HeadlessOutput output(STDERR_FILENO);
    const CCommandLineInfoEx commandLine = CCommandLineInfoEx::Parse(arguments);
    // A second windowed start hands its line to the running copy and ends;
    // the first keeps the user's instance lock until it exits.
    vsm::shell::SingleInstance instance;
    if (windowed) {
        instance = vsm::shell::ClaimSingleInstance(commandLine);
        using Outcome = vsm::shell::SingleInstance::Outcome;
        if (instance.outcome == Outcome::HandedOver) {
            // The hand-over carries a host window or a file to open, never a
            // source to send: the copy only came to the front.
            const std::string source =
                vsm::shell::HeadlessDeliveryOptions::FromCommandLine(commandLine).source;
            if (!source.empty()) {
                output.Line("error", "another copy of the program is running and came to the "
                                     "front, but nothing was sent: send " +
                                         source + " from its Send Delivery page");
                return static_cast<int>(vsm::shell::ExitStatus::StartFailed);
            }
            return 0;
        }
        if (instance.outcome == Outcome::CopyNotAnswering) {
            // Its window was missing or did not answer in time: starting, ending or stopped.
            output.Line("error", "another copy of the program is running but does not answer");
            return 1;
        }
    }
    int status = 1;
    {
        // Deliveries share their cipher work among these; they end with the
        // application, before the check for threads left running.
        const CBlockCipherWork::Workers cipherWorkers;
        vsm::shell::ShellFrontEnd* shown = nullptr;
        vsm::shell::CVesmarControlApp app(
            commandLine, [&]() -> std::unique_ptr<vsm::shell::ShellFrontEnd> {
                std::unique_ptr<vsm::shell::ShellFrontEnd> frontEnd =
                    windowed ? vsm::shell::MakeWindowedFrontEnd(output, commandLine)
                             : std::make_unique<vsm::shell::HeadlessFrontEnd>(output, commandLine);
                shown = frontEnd.get();
                return frontEnd;
            });
        // A termination signal closes the main window as the user would; it
        // is watched before the start, whose Connect page runs its own loop.
        std::optional<QSocketNotifier> notifier;
        bool terminated = false;
        if (termination.descriptor() < 0) {
            output.Line("error", "termination signals cannot be watched (" + termination.failure() +
                                     "); SIGTERM and SIGINT end the program without a log-off");
        } else {
            notifier.emplace(termination.descriptor(), QSocketNotifier::Read);
            QObject::connect(&*notifier, &QSocketNotifier::activated, [&] {
                // Each signal taken is acted on; an ending one, taken last,
                // closes the program even after a pause that came with it.
                bool ending = false;
                for (const int signal : termination.take()) {
                    output.Line("signal", strsignal(signal));
                    if (!shown || !shown->TakeDeliverySignal(signal))
                        ending = true;
                }
                if (!ending)
                    return;
                terminated = true;
                if (!vsm::platform::postMessage(vsm::platform::mainWindow(),
                                                vsm::platform::WM_CLOSE, 0, 0))
                    QCoreApplication::exit(0);
            });
        }
        const bool started = app.InitInstance();
        if (started && !vsm::shell::UserQuit())
            status = application->exec();
        else if (started || terminated || vsm::shell::UserQuit())
            // Ended by the user or asked to end while the start still ran
            // (the Connect dialog was up): an orderly end, not a failed start.
            status = 0;
        status = vsm::shell::FinalExitStatus(status);
    }
    // Qt's painting runs on its global pool: its idle threads end here.
    QThreadPool::globalInstance()->waitForDone();
    if (const std::vector<std::string> threads = UnjoinedThreads(); !threads.empty()) {
        std::string names;
        for (const std::string& name : threads)
            names += (names.empty() ? "" : ", ") + name;
        output.Line("error",
                    std::to_string(threads.size()) + " threads still run at exit: " + names);
    }
    output.Line("exit", std::to_string(status));
    return status;
}
