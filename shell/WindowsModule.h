#pragma once

#include <string>

// The windowed program lives in a module of its own beside the program
// (built by apps/ as VesmarControlWindows): only a windowed start loads it,
// and with it Qt Widgets and the display's libraries, which a headless start
// would otherwise load and relocate for nothing. The module carries its own
// copy of the control application and runs all of it
// (shell/ControlProgram.h); the program hands it only the line and the
// termination signals.
namespace vsm::shell {

class TerminationSignals;

// The module's one export: runs the windowed program, answers its exit status.
using WindowsModuleEntry = int (*)(int* argc, char** argv, TerminationSignals* termination);
inline constexpr char kWindowsModuleEntryName[] = "VesmarControlRunWindowed";

// The module's path: its name in the folder the running program really lies
// in.
std::string WindowsModulePath(const std::string& programPath);

// Why the module must not be loaded by the program, null when it may: it must
// be a regular file (not a link) in the program's folder, and no one who
// cannot change the program may change it (owned by the program's owner or
// root, and writable by no group or others the program is not).
const char* WindowsModuleRefusal(const std::string& modulePath, const std::string& programPath);

// Loads the module beside the running program and runs the windowed program
// in it. When it cannot, says why on standard error and answers the failed
// start's status.
int RunWindowsModule(int& argc, char** argv, TerminationSignals& termination);

} // namespace vsm::shell
