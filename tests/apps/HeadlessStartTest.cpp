// A headless start of VesmarControl, as a script runs it for a delivery:
// it must not load the window libraries, whose loading and binding were most
// of a short run's start. The loader's own report (LD_DEBUG=libs) names every
// library the process initializes, also those loaded later: run from the
// build tree, the program also tries every plug-in candidate in the codec's
// folder, where the codec's own window module lies.
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

using vsm::test::readFile;

// What only windows need: Qt's widgets and graphics, the display's and the
// fonts' libraries.
constexpr std::array<const char*, 9> kWindowLibraries = {
    "libQt6Widgets", "libQt6Gui", "libQt6DBus",    "libX11",      "libxcb",
    "libEGL",        "libGLX",    "libfontconfig", "libxkbcommon"};

// The libraries the loader initialized, one path a line, from each of the
// loader's reports in the folder.
std::string InitializedLibraries(const std::string& folder) {
    std::string libraries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("loader.", 0) != 0)
            continue;
        std::istringstream report(readFile(entry.path()));
        for (std::string line; std::getline(report, line);) {
            const size_t at = line.find("calling init: ");
            if (at != std::string::npos)
                libraries += line.substr(at + 14) + "\n";
        }
    }
    return libraries;
}

TEST(HeadlessStart, LoadsNoWindowLibrary) {
    vsm::test::TempFolder home;
    vsm::test::TempFolder reports;
    ASSERT_EQ(::mkdir(home.file("run").c_str(), 0700), 0);
    // A start that asks to resume with nothing kept: the services stand, the
    // start looks, and the program ends at once with "unusable input".
    vsm::test::ProgramProcess program(VSM_CONTROL_PATH,
                                      {"VesmarControl", "--headless", "-autoResume"},
                                      {{"VESMAR_HOME", home.path()},
                                       {"XDG_RUNTIME_DIR", home.file("run")},
                                       {"VESMAR_LOGON_FILE", ""},
                                       {"LD_DEBUG", "libs"},
                                       {"LD_DEBUG_OUTPUT", reports.file("loader")}},
                                      home.file("errors"));
    ASSERT_EQ(program.Wait(), 2) << readFile(home.file("errors"));
    EXPECT_NE(readFile(home.file("errors")).find("nothing to resume"), std::string::npos)
        << readFile(home.file("errors"));

    const std::string libraries = InitializedLibraries(reports.path());
    ASSERT_NE(libraries.find("libc.so"), std::string::npos)
        << "the loader's report names the libraries: " << libraries;
    for (const char* library : kWindowLibraries)
        EXPECT_EQ(libraries.find(library), std::string::npos)
            << library << " was loaded by a headless start:\n"
            << libraries;
}

} // namespace
