// One program, two shells: the command line's flag, the environment's
// variable and the display decide.
#include "shell/ShellChoice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using vsm::shell::ShellKind;

// Runs ChooseShell over a table of command lines and made-up environments, then checks that
// WithoutShellFlag drops the flag from a line. The environment reaches ChooseShell through a
// lookup function, so no row depends on or changes the variables of the test process.
TEST(ShellChoice, FlagVariableAndDisplayDecide) {
    using Environment = std::map<std::string, std::string>;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        Environment environment;
        ShellKind kind;
    } cases[] = {
        {"no display", {"VesmarControl"}, {}, ShellKind::Headless},
        {"X11 display", {"VesmarControl"}, {{"DISPLAY", ":0"}}, ShellKind::Windowed},
        {"Wayland display", {"VesmarControl"}, {{"WAYLAND_DISPLAY", "w"}}, ShellKind::Windowed},
        {"offscreen platform",
         {"VesmarControl"},
         {{"QT_QPA_PLATFORM", "offscreen"}},
         ShellKind::Windowed},
        {"empty display", {"VesmarControl"}, {{"DISPLAY", ""}}, ShellKind::Headless},
        {"flag", {"VesmarControl", "--headless"}, {{"DISPLAY", ":0"}}, ShellKind::Headless},
        {"variable",
         {"VesmarControl"},
         {{"DISPLAY", ":0"}, {"VESMAR_HEADLESS", "1"}},
         ShellKind::Headless},
        {"variable not 1",
         {"VesmarControl"},
         {{"DISPLAY", ":0"}, {"VESMAR_HEADLESS", "0"}},
         ShellKind::Windowed},
        {"program named like the flag", {"--headless"}, {{"DISPLAY", ":0"}}, ShellKind::Windowed},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Answers as getenv does: null for an unset variable, an empty string for one set to
        // nothing. The "empty display" row needs that difference, since there DISPLAY exists and
        // still counts as no display. The pointer stays valid because the row's map outlives the
        // call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = entry.environment.find(name);
            return found == entry.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(vsm::shell::ChooseShell(entry.arguments, lookup), entry.kind);
    }
}

TEST(ShellChoice, TheFlagIsNoParameterOfTheLine) {
    // The program's name and the words after the flag keep their order, so "-umaWnd" is still
    // followed by its value "5".
    EXPECT_EQ(vsm::shell::WithoutShellFlag({"VesmarControl", "--headless", "-umaWnd", "5"}),
              (std::vector<std::string>{"VesmarControl", "-umaWnd", "5"}));
}

} // namespace
