#pragma once

#include <functional>
#include <string>
#include <vector>

// Which shell the control application runs: its windows, or the headless one
// that writes a line for each thing a window would show. The services library
// launches the program with a line that carries no such choice, so a host's
// environment decides as much as the command line does.
namespace vsm::shell {

enum class ShellKind { Headless, Windowed };

// The flag that asks for the headless shell.
constexpr char kHeadlessFlag[] = "--headless";
constexpr char kHeadlessVariable[] = "VESMAR_HEADLESS";

// Headless with the flag, with VESMAR_HEADLESS=1, or when no display is there
// (no X11 or Wayland display and no Qt platform chosen); windowed otherwise.
// environment looks a variable up (null when unset).
ShellKind ChooseShell(const std::vector<std::string>& arguments,
                      const std::function<const char*(const char*)>& environment);

// The arguments without the headless flag, which is the shell's and no
// parameter of the command line.
std::vector<std::string> WithoutShellFlag(std::vector<std::string> arguments);

} // namespace vsm::shell
