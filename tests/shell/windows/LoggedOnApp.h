#pragma once

// The windowed program started in this process and logged on to the
// stand-in server from a logon file, as a user would see it after the
// Connect page.
#include "control/VsmControlServices.h"
#include "platform/UniqueFd.h"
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
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::test {

// A new logon file (mode 0600, as the program asks) naming the stand-in at
// `port`; false when it cannot be written.
inline bool WriteLogonFile(const std::string& path, const std::string& user,
                           const std::string& password, const std::string& port) {
    platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    const std::string text =
        "user=" + user + "\npassword=" + password + "\nserver=127.0.0.1\nport=" + port + "\n";
    return file.valid() &&
           ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Makes a test's child process a user of its own: its home, its runtime
// folder, offscreen windows and a logon file for the stand-in at `port`.
inline bool BecomeChildUser(const TempFolder& home, const std::string& user,
                            const std::string& password, const std::string& port) {
    setenv("VESMAR_HOME", home.path().c_str(), 1);
    const std::string runtime = home.file("run");
    ::mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string logon = home.file("logon");
    if (!WriteLogonFile(logon, user, password, port))
        return false;
    setenv("VESMAR_LOGON_FILE", logon.c_str(), 1);
    return true;
}

// The number of a session the stand-in made on an "add_session" command; 0
// when its answer has none.
inline int32_t AddSession(DevServer& server, const std::string& command) {
    const std::string made = server.Control(command);
    const size_t at = made.find("\"session_id\": ");
    return at == std::string::npos ? 0 : std::atoi(made.c_str() + at + 14);
}

// Null when the start or the logon failed (a failure is recorded).
inline std::unique_ptr<shell::CVesmarControlApp> StartLoggedOn(DevServer& server,
                                                               const std::string& user,
                                                               const std::string& password,
                                                               shell::HeadlessOutput& output) {
    TempFolder folder;
    const std::string logon = folder.file("logon");
    EXPECT_TRUE(WriteLogonFile(logon, user, password, std::to_string(server.Port())));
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
