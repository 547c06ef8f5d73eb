// VesmarControl: the control application beside the host. Started by the
// services library as
//   VesmarControl -umaWnd WINDOW -vendorId ID -vendorVersion TEXT
// it links to the host's command channel, logs on, and runs until the user,
// the host (closing it, or its process ending), the server or a SIGTERM,
// SIGINT or SIGHUP closes it; SIGUSR1 and SIGUSR2 pause and cancel a
// delivery. With a display it shows its windows; with --headless,
// with VESMAR_HEADLESS=1 or without a display it runs without them, and what
// a window would show is one line on standard error. Exit status 0 when
// what the command line asked for was done, also after a close or a
// termination signal; shell/ExitStatus.h (and README) list the others.
//
// The windows live in a module beside the program, loaded only by a windowed
// start (shell/WindowsModule.h): a headless start, a delivery run from a
// script, loads no window library.
#include "shell/ControlProgram.h"
#include "shell/ShellChoice.h"
#include "shell/TerminationSignals.h"
#include "shell/WindowsModule.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A reader of standard error that went away (`| head -1`) fails the line
    // written to it; it must not end a delivery under way.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so that every thread inherits the blocked mask.
    vsm::shell::TerminationSignals termination;
    const bool windowed =
        vsm::shell::ChooseShell(std::vector<std::string>(argv, argv + argc), [](const char* name) {
            return std::getenv(name);
        }) == vsm::shell::ShellKind::Windowed;
    const int status = windowed ? vsm::shell::RunWindowsModule(argc, argv, termination)
                                : vsm::shell::RunHeadlessProgram(argc, argv, termination);
    termination.HoldPastExit();
    return status;
}
