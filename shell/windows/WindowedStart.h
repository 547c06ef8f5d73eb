#pragma once

#include "shell/CommandLineInfoEx.h"

#include <memory>

// The start of the control application with windows.
namespace vsm::shell {

class HeadlessOutput;
class ShellFrontEnd;

// Looks for a running copy by its windows' titles; when one runs, hands it
// the host's window or the path of the line (nothing for an empty line) and
// returns true: this start then ends.
bool HandOverToRunningCopy(const CCommandLineInfoEx& line);

// The windows: main frame, Connect dialog and the shell over them. Standard
// error still gets a line for what the logon and the messages show.
std::unique_ptr<ShellFrontEnd> MakeWindowedFrontEnd(HeadlessOutput& output);

} // namespace vsm::shell
