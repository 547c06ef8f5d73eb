// A host drives the library's messages from its own loop through the exported C
// interface, while another process sends and posts to the host's window.
#include "apps/VesmarHostLoop.h"
#include "platform/window/Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <string>

namespace {

constexpr uint32_t WM_HOST_DOUBLE = 0x8000 + 5;
constexpr uint32_t WM_HOST_POSTED = 0x8000 + 6;

struct HostState {
    int doubled = 0;
    int posted = 0;
};

intptr_t HostProc(void* context, uint32_t, uint32_t message, uintptr_t wParam, intptr_t) {
    auto* state = static_cast<HostState*>(context);
    if (message == WM_HOST_DOUBLE) {
        ++state->doubled;
        return static_cast<intptr_t>(wParam * 2);
    }
    if (message == WM_HOST_POSTED)
        ++state->posted;
    return 0;
}

} // namespace

VSM_TEST_CHILD(hostPoster) {
    namespace wnd = vsm::platform;
    wnd::WindowHandle host = 0;
    if (!vsm::test::Eventually([&] { return (host = wnd::findWindow(args.at(0))) != 0; }))
        return 1;
    if (wnd::sendMessage(host, WM_HOST_DOUBLE, 21, 0) != 42)
        return 2;
    return wnd::postMessage(host, WM_HOST_POSTED, 0, 0) ? 0 : 3;
}

TEST(HostLoop, TheHostsLoopServesAnotherProcess) {
    EXPECT_EQ(VsmCreateNotificationWindow("x", nullptr, nullptr), 0u);
    HostState state;
    const int fd = VsmGetMessageDescriptor();
    ASSERT_GE(fd, 0);
    const uint32_t window = VsmCreateNotificationWindow("Host loop test", HostProc, &state);
    ASSERT_NE(window, 0u);

    auto child = vsm::test::ChildProcess::start("hostPoster", {"Host loop test"});
    // The host's own loop: wait on the descriptor, then dispatch.
    vsm::test::Eventually([&] { return state.posted != 0; }, 20000,
                          [&] {
                              pollfd entry{fd, POLLIN, 0};
                              if (::poll(&entry, 1, 100) == 1) {
                                  EXPECT_GE(VsmDispatchMessages(), 0);
                              }
                          });
    EXPECT_EQ(state.doubled, 1);
    EXPECT_EQ(state.posted, 1);
    EXPECT_EQ(child.wait(), 0);

    // The peer's going may wake the loop once; once dispatched, the descriptor
    // must not stay readable, or the host's loop would spin.
    EXPECT_GE(VsmDispatchMessages(), 0);
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "nothing waits once all is dispatched";
    EXPECT_EQ(VsmDestroyNotificationWindow(window), 0);
    EXPECT_EQ(VsmDestroyNotificationWindow(window), -1);
}
