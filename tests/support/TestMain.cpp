// Every test program starts here: it gives the process (and every child it
// starts) a fresh per-user home, so no test reads or writes the real user's
// preferences, logs or sockets.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

int main(int argc, char** argv) {
    int exitCode = 0;
    if (vsm::test::runChildIfRequested(argc, argv, exitCode))
        return exitCode;

    auto home = std::make_unique<vsm::test::TempFolder>();
    setenv("VESMAR_HOME", home->path().c_str(), 1);
    const std::string runtime = home->path() + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    home.reset();
    return result;
}
