/*
 * Picks the windowed or the headless shell from the command line and the environment, and strips
 * the flag from the arguments. Explicit requests are checked first, so the flag or the variable
 * wins over a display that is there.
 */
#include "shell/ShellChoice.h"

#include <algorithm>
#include <cstring>

namespace vsm::shell {
namespace {

bool IsSet(const char* value) {
    return value && *value;
}

} // namespace

ShellKind ChooseShell(const std::vector<std::string>& arguments,
                      const std::function<const char*(const char*)>& environment) {
    // Skips the program name; the min keeps the start within an empty vector.
    if (std::find(arguments.begin() + std::min<size_t>(1, arguments.size()), arguments.end(),
                  kHeadlessFlag) != arguments.end())
        return ShellKind::Headless;
    const char* headless = environment(kHeadlessVariable);
    // Just "1" counts: "0" or "true" falls through to the display check.
    if (headless && std::strcmp(headless, "1") == 0)
        return ShellKind::Headless;
    // A Qt platform chosen by name (offscreen among them) counts as a display.
    const bool display = IsSet(environment("DISPLAY")) || IsSet(environment("WAYLAND_DISPLAY")) ||
                         IsSet(environment("QT_QPA_PLATFORM"));
    return display ? ShellKind::Windowed : ShellKind::Headless;
}

std::vector<std::string> WithoutShellFlag(std::vector<std::string> arguments) {
    if (arguments.empty())
        return arguments;
    arguments.erase(std::remove(arguments.begin() + 1, arguments.end(), kHeadlessFlag),
                    arguments.end());
    return arguments;
}

} // namespace vsm::shell
