// Service callbacks reach the windows through the user-interface thread only:
// in the builds that check, a call from another thread stops the program and
// names the function it reached.
#include "platform/UniqueFd.h"
#include "platform/ui/UiThreadCheck.h"
#include "shell/HeadlessOutput.h"
#include "shell/windows/WindowedShell.h"
#include "tests/support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <thread>

namespace vsm::test {
namespace {

TEST(UiThreadDeathTest, WindowedShellCallsFromAWorkerThreadAbort) {
    if (!platform::ui::uiThreadChecked())
        GTEST_SKIP() << "built without VSM_CHECK_UI_THREAD";
    const platform::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(null.valid());
    shell::HeadlessOutput output(null.get());
    shell::WindowedShell windowed(output, [] { return nullptr; });
    const struct {
        const char* function;
        std::function<void()> call;
    } cases[] = {
        {"WindowedShell::SetStatusText", [&] { windowed.SetStatusText("Connected", false); }},
        {"WindowedShell::AddChatText", [&] { windowed.AddChatText("ann: hi"); }},
        {"WindowedShell::FileSystemViewFailed", [&] { windowed.FileSystemViewFailed(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        c.call(); // on the user-interface thread it runs
        EXPECT_DEATH(std::thread(c.call).join(),
                     std::string(c.function) + ".*called off the user-interface thread");
    }
}

} // namespace
} // namespace vsm::test
