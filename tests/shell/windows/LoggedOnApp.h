#pragma once

// The windowed program started in this process and logged on to the
// stand-in server from a logon file, as a user would see it after the
// Connect page.
#include "control/VsmControlServices.h"
#include "shell/CommandLineInfoEx.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellFrontEnd.h"
#include "shell/VesmarControlApp.h"
#include "shell/windows/MainFrame.h"
#include "shell/windows/WindowedStart.h"
#include "tests/support/DevServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace vsm::test {

// Null when the start or the logon failed (a failure is recorded).
inline std::unique_ptr<shell::CVesmarControlApp> StartLoggedOn(DevServer& server,
                                                               const std::string& user,
                                                               const std::string& password,
                                                               shell::HeadlessOutput& output) {
    TempFolder folder;
    const std::string logon = folder.file("logon");
    {
        std::ofstream out(logon);
        out << "user=" << user << "\npassword=" << password
            << "\nserver=127.0.0.1\nport=" << server.Port() << "\n";
    }
    ::chmod(logon.c_str(), 0600);
    setenv("VESMAR_LOGON_FILE", logon.c_str(), 1);
    auto app = std::make_unique<shell::CVesmarControlApp>(
        CCommandLineInfoEx::Parse({"VesmarControl"}),
        [&output] { return shell::MakeWindowedFrontEnd(output); });
    const bool started = app->InitInstance();
    unsetenv("VESMAR_LOGON_FILE");
    EXPECT_TRUE(started);
    const bool loggedOn = started && Eventually([] {
                              QCoreApplication::processEvents();
                              return GetControlServices() && GetControlServices()->IsLoggedOn();
                          });
    EXPECT_TRUE(loggedOn);
    return loggedOn ? std::move(app) : nullptr;
}

inline shell::CMainFrame* MainFrame() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<shell::CMainFrame*>(widget))
            return frame;
    return nullptr;
}

} // namespace vsm::test
