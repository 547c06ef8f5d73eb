#include "shell/ControlProgram.h"

#include "persistence/BlockCipherWork.h"
#include "platform/window/ProcessLink.h"
#include "platform/window/Window.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessFrontEnd.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellChoice.h"
#include "shell/ShellFrontEnd.h"
#include "shell/TerminationSignals.h"
#include "shell/VesmarControlApp.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace vsm::shell {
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
        if (name.rfind(platform::processLink::kThreadNamePrefix, 0) != 0 && !IsLibraryThread(name))
            names.push_back(name);
    }
    return names;
}

class HeadlessProgram final : public ControlProgramKind {
public:
    std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) override {
        return std::make_unique<QCoreApplication>(argc, argv);
    }
    std::unique_ptr<ShellFrontEnd> MakeFrontEnd(HeadlessOutput& output,
                                                const CCommandLineInfoEx& line) override {
        return std::make_unique<HeadlessFrontEnd>(output, line);
    }
};

} // namespace

int RunControlProgram(int& argc, char** argv, TerminationSignals& termination,
                      ControlProgramKind& kind) {
    // Read before the application, which takes Qt's own options off the line.
    const std::vector<std::string> arguments =
        WithoutShellFlag(std::vector<std::string>(argv, argv + argc));
    const std::unique_ptr<QCoreApplication> application = kind.MakeApplication(argc, argv);
    HeadlessOutput output(STDERR_FILENO);
    const CCommandLineInfoEx commandLine = CCommandLineInfoEx::Parse(arguments);
    if (const std::optional<int> ended = kind.EndBeforeStart(commandLine, output))
        return *ended;
    int status = 1;
    {
        // Deliveries share their cipher work among these; they end with the
        // application, before the check for threads left running.
        const CBlockCipherWork::Workers cipherWorkers;
        ShellFrontEnd* shown = nullptr;
        CVesmarControlApp app(commandLine, [&]() -> std::unique_ptr<ShellFrontEnd> {
            std::unique_ptr<ShellFrontEnd> frontEnd = kind.MakeFrontEnd(output, commandLine);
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
                if (!platform::postMessage(platform::mainWindow(), platform::WM_CLOSE, 0, 0))
                    QCoreApplication::exit(0);
            });
        }
        const bool started = app.InitInstance();
        if (started && !UserQuit())
            status = application->exec();
        else if (started || terminated || UserQuit())
            // Ended by the user or asked to end while the start still ran
            // (the Connect dialog was up): an orderly end, not a failed start.
            status = 0;
        status = FinalExitStatus(status);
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

int RunHeadlessProgram(int& argc, char** argv, TerminationSignals& termination) {
    HeadlessProgram kind;
    return RunControlProgram(argc, argv, termination, kind);
}

} // namespace vsm::shell
