// The headless main window: found by the title the services library closes it
// by, linked to a host by the hand-over block, and closed once.
#include "shell/HeadlessMainWindow.h"

#include "channel/IMessenger.h"
#include "foundation/BigEndian.h"
#include "platform/UniqueFd.h"
#include "platform/dispatch/PlainDispatcher.h"
#include "platform/window/Window.h"
#include "shell/HeadlessOutput.h"
#include "tests/support/TempFolder.h"
#include "transport/UiEvents.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

namespace wnd = vsm::platform;
using vsm::shell::HeadlessMainWindow;
using vsm::shell::HeadlessOutput;

// The tag a WM_COPYDATA message must carry for its block to be taken as a hand-over.
constexpr uintptr_t kHostTag = 0xDEADBEEF;

// Gives each test an output file to read back and a messenger of its own, the object in which a
// hand-over records the host's window.
class MainWindow : public ::testing::Test {
protected:
    MainWindow()
        : m_file(::open(m_folder.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
          m_output(m_file.get()) {}
    // The messenger is a global instance. Creating and deleting it around each test keeps one
    // test's host link from showing up in the next.
    void SetUp() override { ASSERT_NE(IMessenger::CreateMessenger(), nullptr); }
    void TearDown() override { IMessenger::Delete(); }

    vsm::test::TempFolder m_folder;
    wnd::UniqueFd m_file;
    HeadlessOutput m_output;
};

TEST_F(MainWindow, TheHandOverBlockLinksTheHost) {
    // The first callback supplies the control services, here none, and the second is called when
    // the window closes.
    HeadlessMainWindow window(m_output, {[] { return nullptr; }, [] {}});
    ASSERT_NE(window.handle(), 0u);
    EXPECT_EQ(wnd::findWindow("VesmarControl"), window.handle());
    EXPECT_EQ(wnd::mainWindow(), window.handle());

    // A real window is needed, because a block naming a window that does not exist is refused, as
    // the end of this test shows.
    const wnd::WindowHandle host = wnd::createWindow(
        "host", [](wnd::WindowHandle, uint32_t, wnd::WParam, wnd::LParam) { return 0; });
    uint8_t block[4];
    // The block is the host's handle as four bytes, highest first: a handle of 0x00010002 would
    // travel as 00 01 00 02.
    vsm::be::Put32(block, host);
    // The block itself is valid, so only the tag can be the reason for the refusal.
    wnd::CopyData wrongTag{0xDEADF00D, sizeof block, block};
    EXPECT_EQ(wnd::sendMessage(window.handle(), wnd::WM_COPYDATA, 0,
                               reinterpret_cast<wnd::LParam>(&wrongTag)),
              0);
    // Right tag, but only three of the four bytes: a handle must not be read from a block that is
    // too short.
    wnd::CopyData cut{kHostTag, 3, block};
    EXPECT_EQ(
        wnd::sendMessage(window.handle(), wnd::WM_COPYDATA, 0, reinterpret_cast<wnd::LParam>(&cut)),
        0);
    // Beyond the result of 0, neither refused block may have left a link behind.
    EXPECT_EQ(IMessenger::GetMessenger()->GetRemoteWnd(), 0u);

    wnd::CopyData handOver{kHostTag, sizeof block, block};
    EXPECT_EQ(wnd::sendMessage(window.handle(), wnd::WM_COPYDATA, 0,
                               reinterpret_cast<wnd::LParam>(&handOver)),
              1);
    EXPECT_EQ(IMessenger::GetMessenger()->GetRemoteWnd(), host);

    // A block naming a window that is gone keeps the link to the present host.
    const wnd::WindowHandle gone = wnd::createWindow(
        "gone", [](wnd::WindowHandle, uint32_t, wnd::WParam, wnd::LParam) { return 0; });
    wnd::destroyWindow(gone);
    // `handOver` points at this buffer, so rewriting the bytes is enough to make the same message
    // name the destroyed window.
    vsm::be::Put32(block, gone);
    EXPECT_EQ(wnd::sendMessage(window.handle(), wnd::WM_COPYDATA, 0,
                               reinterpret_cast<wnd::LParam>(&handOver)),
              0);
    EXPECT_EQ(IMessenger::GetMessenger()->GetRemoteWnd(), host);
    wnd::destroyWindow(host);
}

TEST_F(MainWindow, ClosesOnceAndLeavesNoMainWindow) {
    int closed = 0;
    // Declared before the window because the callback below captures it by reference; it gets its
    // value once the window has been built.
    wnd::WindowHandle handle = 0;
    // A start during the services' shut-down must find no copy to hand its
    // host to: the window is gone before the services are asked to end.
    bool foundWhileShuttingDown = false;
    HeadlessMainWindow window(m_output, {[&]() -> IVsmControlServices* {
                                             // Or-ing keeps a hit from any call, so a later call
                                             // that no longer finds the window cannot hide an
                                             // earlier one that did.
                                             foundWhileShuttingDown |= wnd::isWindow(handle);
                                             return nullptr;
                                         },
                                         [&] { ++closed; }});
    handle = window.handle();
    wnd::sendMessage(handle, wnd::WM_CLOSE, 0, 0);
    // By now the handle names no window, so this second close must reach nobody and leave the
    // count at 1.
    wnd::sendMessage(handle, wnd::WM_CLOSE, 0, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(foundWhileShuttingDown);
    EXPECT_FALSE(wnd::isWindow(handle));
    EXPECT_EQ(wnd::mainWindow(), 0u);
    EXPECT_EQ(window.handle(), 0u);
    EXPECT_EQ(vsm::test::readFile(m_folder.file("out")), "VesmarControl: window: closing\n");
}

// The events posted to the windows reach the headless main window as lines,
// in order, through the user-interface thread's dispatcher.
TEST_F(MainWindow, PostedEventsBecomeLines) {
    vsm::platform::PlainDispatcher dispatcher;
    // Posting needs a dispatcher to queue the event on; without one PostUiEvent returns false, as
    // the last line of this test checks.
    vsm::platform::setUiDispatcher(&dispatcher);
    int closed = 0;
    {
        HeadlessMainWindow window(m_output, {[] { return nullptr; }, [&] { ++closed; }});
        // The text travels in a unique_ptr, so the event owns it until it is handled and the
        // poster need not keep it alive.
        EXPECT_TRUE(vsm::ui::PostUiEvent(
            vsm::ui::SetStatusText{true, std::make_unique<std::string>("Posting")}));
        EXPECT_TRUE(
            vsm::ui::PostUiEvent(vsm::ui::ChatLine{7, std::make_unique<std::string>("bob: hi")}));
        EXPECT_TRUE(vsm::ui::PostUiEvent(
            vsm::ui::OpenUrl{std::make_unique<std::string>("https://u.example/")}));
        // An event without a counterpart here still leaves a line with its number instead of
        // vanishing.
        EXPECT_TRUE(vsm::ui::PostUiEvent(vsm::ui::CreateStatusWindow{}));
        EXPECT_TRUE(vsm::ui::PostUiEvent(vsm::ui::CloseWindow{}));
        // The posted events run here, on the test's own thread, so their effects can be checked
        // right afterwards.
        dispatcher.waitPumping({}, 0);
        EXPECT_EQ(closed, 1);
    }
    // The dispatcher is a local, so the global pointer to it is cleared before it goes. The window
    // was already destroyed with the inner block.
    vsm::platform::setUiDispatcher(nullptr);
    EXPECT_EQ(vsm::test::readFile(m_folder.file("out")),
              "VesmarControl: status: Posting\n"
              "VesmarControl: private chat 7: bob: hi\n"
              "VesmarControl: url: https://u.example/\n"
              "VesmarControl: event: 33441 has no window here\n"
              "VesmarControl: window: closing\n");
    EXPECT_FALSE(vsm::ui::PostUiEvent(vsm::ui::LogOff{})) << "no user-interface thread";
}

} // namespace
