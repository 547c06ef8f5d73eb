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
//
// The windows live in a module beside the program, loaded only by a windowed
// start (shell/WindowsModule.h): a headless start, a delivery run from a
// script, loads no window library.
#include "shell/ControlProgram.h"
#include "shell/ShellChoice.h"
#include "shell/TerminationSignals.h"
#include "shell/WindowsModule.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the blocked mask.
    vsm::shell::TerminationSignals termination;
    const bool windowed =
        vsm::shell::ChooseShell(std::vector<std::string>(argv, argv + argc), [](const char* name) {
            return std::getenv(name);
        }) == vsm::shell::ShellKind::Windowed;
    if (windowed)
        return vsm::shell::RunWindowsModule(argc, argv, termination);
    return vsm::shell::RunHeadlessProgram(argc, argv, termination);
}
