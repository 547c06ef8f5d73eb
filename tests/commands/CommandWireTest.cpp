// The stand-in control application sends one command of every code from its
// own process; the bytes that arrive are the layout tables' blocks and read
// back into blocks that hold what was sent.
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Id.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "platform/window/WindowDirectory.h"
#include "tests/support/BlockCases.h"
#include "tests/support/BlockRecorder.h"
#include "tests/support/Eventually.h"
#include "tests/support/GoldenBlock.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace wnd = vsm::platform;

// The script is written first, then the window is made, then the process starts, since it needs
// the script's path and the window's handle. Traffic is checked in both directions before the
// blocks are examined one by one.
TEST(CommandWire, EveryCodeCrossesBetweenTwoProcesses) {
    vsm::test::TempFolder folder;
    const std::string spool = MakePrivateSpool();
    const std::vector<BlockCase> cases = AllBlockCases(spool);

    std::string script =
        "seed " + std::to_string(kSentFirstSeed) + " " + std::to_string(kSentSecondSeed) + "\n";
    for (const BlockCase& c : cases)
        script += c.script + "\n";
    script += "wait-close 20000\nexit\n";
    vsm::test::writeFile(folder.file("script"), script);

    std::vector<std::string> blocks;
    wnd::WindowHandle stubMessenger = 0;
    const wnd::WindowHandle window = wnd::createWindow(
        "", [&](wnd::WindowHandle self, uint32_t message, wnd::WParam w, wnd::LParam l) {
            if (message == WM_VSM_REGISTER_WND)
                stubMessenger = static_cast<wnd::WindowHandle>(w);
            if (message != wnd::WM_COPYDATA)
                return wnd::defaultWindowProc(self, message, w, l);
            // The bytes are copied into a string because the sender's data can be relied on only
            // while the message is being handled.
            const auto bytes = wnd::copyDataBytes(*reinterpret_cast<const wnd::CopyData*>(l));
            blocks.emplace_back(bytes.begin(), bytes.end());
            return wnd::MessageResult{0};
        });
    ASSERT_NE(window, 0u);

    // The first argument is the program name; the handle is passed as decimal text.
    const std::vector<std::string> arguments{"VesmarControl", "-umaWnd", std::to_string(window)};
    vsm::test::ProgramProcess stub(VSM_CONTROL_STUB_PATH, arguments,
                                   {{"VESMAR_CONTROL_STUB_SCRIPT", folder.file("script")},
                                    {"VESMAR_CONTROL_STUB_RECORD", folder.file("record")}});
    // Blocks arrive only while this thread pumps its messages, so the wait pumps in steps of 50
    // ms, for up to 30 seconds.
    vsm::test::Eventually([&] { return blocks.size() >= cases.size(); }, 30000,
                          [] { wnd::waitPumpingMessages({}, 50); });
    // An exact count is needed: the loop at the end pairs blocks[i] with cases[i] by position.
    ASSERT_EQ(blocks.size(), cases.size()) << vsm::test::readFile(folder.file("record"));

    // The stand-in records what the library sends it, then closes on WM_CLOSE.
    ASSERT_NE(stubMessenger, 0u);
    // A 28-byte fixed part followed by four zero bytes of payload. The length 4 is given
    // explicitly, as a string made from the literal alone would end at the first zero.
    const std::string request = GoldenBlock(MSG_SET_OWNERSHIP, 28, true)
                                    .Long(8, HANDLER_SERVER_COMMUNICATION)
                                    .Long(24, 12)
                                    .Payload(std::string("\0\0\0\0", 4))
                                    .Wire();
    wnd::CopyData copy{0, static_cast<uint32_t>(request.size()), request.data()};
    wnd::sendMessage(stubMessenger, wnd::WM_COPYDATA, window, reinterpret_cast<wnd::LParam>(&copy));
    // The record shows the fixed part and the payload as two separate hex words, so the expected
    // line is built from the first 28 bytes and the payload's eight zeros.
    const std::string fixed = request.substr(0, 28);
    EXPECT_TRUE(vsm::test::WaitForText(
        folder.file("record"), "recv 1 110 " + vsm::tools::HexEncode(fixed) + " 00000000\n"));
    const auto stubProcess = wnd::windowDirectory::lookup(stubMessenger);
    ASSERT_TRUE(stubProcess.has_value());
    const wnd::WindowHandle stubWindow =
        wnd::windowDirectory::findByTitle("VesmarControl", [&](const wnd::WindowEntry& entry) {
            return entry.pid == stubProcess->pid;
        });
    EXPECT_TRUE(wnd::postMessage(stubWindow, wnd::WM_CLOSE, 0, 0));
    EXPECT_EQ(stub.Wait(), 0) << vsm::test::readFile(folder.file("record"));
    EXPECT_NE(vsm::test::readFile(folder.file("record")).find("close\nexit 0\n"),
              std::string::npos);

    for (size_t i = 0; i < cases.size(); ++i) {
        const BlockCase& c = cases[i];
        SCOPED_TRACE(c.code);
        EXPECT_EQ(vsm::tools::HexEncode(blocks[i]), vsm::tools::HexEncode(c.golden));
        // Each case starts from seeds 1 and 1, which differ from the pair the script sends, so no
        // case can pass on seeds left by the one before.
        CId::SetSeed(1, 1);
        CVsmMsg* received = ReadWire(blocks[i]);
        // Without a check, comparing the bytes is all there is to do, and the block read from the
        // wire is freed here.
        if (!c.check) {
            CVsmMsg::Free(received);
            continue;
        }
        c.check(received);
    }
    wnd::destroyWindow(window);
    std::remove(spool.c_str());
}
