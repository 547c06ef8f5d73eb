// The watch on the host's process: it tells of the host's end however the
// host ended, also when the host was already gone as the watch began (a host
// killed while it handed itself over).
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "shell/HostProcessWatch.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// A host's messenger window in a process of its own; its handle goes to the
// file named.
VSM_TEST_CHILD(watchedHost) {
    const auto window = vsm::platform::createWindow(
        "watched host", [](vsm::platform::WindowHandle, uint32_t, vsm::platform::WParam,
                           vsm::platform::LParam) { return vsm::platform::MessageResult(0); });
    if (window == 0)
        return 2;
    const std::string handleFile = args.at(0);
    vsm::test::writeFile(handleFile + ".part", std::to_string(window) + "\n");
    std::rename((handleFile + ".part").c_str(), handleFile.c_str());
    vsm::platform::Message message;
    while (vsm::platform::getMessage(message))
        vsm::platform::dispatchMessage(message);
    return 0;
}

TEST(HostProcessWatch, TellsOfAHostKilledBeforeOrWhileItIsWatched) {
    for (const bool killedFirst : {true, false}) {
        SCOPED_TRACE(killedFirst ? "killed before the watch" : "killed while watched");
        vsm::test::TempFolder folder;
        const std::string handleFile = folder.file("host.window");
        auto host = vsm::test::ChildProcess::start("watchedHost", {handleFile});
        ASSERT_TRUE(vsm::test::WaitForText(handleFile, "\n", std::chrono::seconds(30)));
        const auto window =
            static_cast<vsm::platform::WindowHandle>(std::stoul(vsm::test::readFile(handleFile)));
        ASSERT_TRUE(vsm::platform::isWindow(window));
        if (killedFirst) {
            host.kill(SIGKILL);
            EXPECT_EQ(host.wait(), 128 + SIGKILL);
        }
        bool ended = false;
        vsm::shell::HostProcessWatch watch(window, [&] { ended = true; });
        EXPECT_TRUE(watch.watching());
        if (!killedFirst) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(ended) << "the host still runs";
            host.kill(SIGKILL);
            EXPECT_EQ(host.wait(), 128 + SIGKILL);
        }
        EXPECT_TRUE(vsm::test::Eventually([&] {
            QCoreApplication::processEvents();
            return ended;
        }));
    }
}

} // namespace
