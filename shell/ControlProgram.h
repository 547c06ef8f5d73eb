#pragma once

#include "shell/CommandLineInfoEx.h"

#include <memory>
#include <optional>

class QCoreApplication;

// The control application's run, from its Qt application to its exit status.
// The headless program runs it itself; the windowed one runs in the windows
// module (shell/WindowsModule.h), which brings its own copy of it, so that a
// headless start never loads the window libraries.
namespace vsm::shell {

class HeadlessOutput;
class ShellFrontEnd;
class TerminationSignals;

// What differs between the two shells' runs.
class ControlProgramKind {
public:
    virtual ~ControlProgramKind() = default;

    // The application object, made before anything else of the run.
    virtual std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) = 0;
    // Before the services: the status to end with when this start is not to
    // run (its line handed to a running copy), nothing when it runs.
    virtual std::optional<int> EndBeforeStart(const CCommandLineInfoEx& /*line*/,
                                              HeadlessOutput& /*output*/) {
        return std::nullopt;
    }
    // The front end, once the services stand.
    virtual std::unique_ptr<ShellFrontEnd> MakeFrontEnd(HeadlessOutput& output,
                                                        const CCommandLineInfoEx& line) = 0;
};

// The whole run; the program's exit status. argc must outlive it (Qt's
// application keeps it); termination was made first, before any thread.
int RunControlProgram(int& argc, char** argv, TerminationSignals& termination,
                      ControlProgramKind& kind);

// The headless run.
int RunHeadlessProgram(int& argc, char** argv, TerminationSignals& termination);

} // namespace vsm::shell
