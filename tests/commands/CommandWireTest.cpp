// The stand-in control application sends one command of every code from its
// own process; the bytes that arrive are the layout tables' blocks and become
// commands that hold what was sent.
#ifndef VSM_CONTROL_BUILD

#include "foundation/Id.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/commands/BlockCases.h"
#include "tests/commands/BlockRecorder.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/TempFolder.h"
#include "tools/script/ScriptLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace wnd = vsm::platform;

TEST(CommandWire, EveryCodeCrossesBetweenTwoProcesses) {
    vsm::test::TempFolder folder;
    const std::string spool = MakePrivateSpool();
    const std::vector<BlockCase> cases = AllBlockCases(spool);

    std::string script =
        "seed " + std::to_string(kSentFirstSeed) + " " + std::to_string(kSentSecondSeed) + "\n";
    for (const BlockCase& c : cases)
        script += c.script + "\n";
    script += "exit\n";
    vsm::test::writeFile(folder.file("script"), script);

    std::vector<std::string> blocks;
    const wnd::WindowHandle window = wnd::createWindow(
        "", [&blocks](wnd::WindowHandle self, uint32_t message, wnd::WParam w, wnd::LParam l) {
            if (message != wnd::WM_COPYDATA)
                return wnd::defaultWindowProc(self, message, w, l);
            const auto* copy = reinterpret_cast<const wnd::CopyData*>(l);
            blocks.emplace_back(static_cast<const char*>(copy->data), copy->size);
            return wnd::MessageResult{0};
        });
    ASSERT_NE(window, 0u);

    const std::vector<std::string> arguments{"VesmarControl", "-umaWnd", std::to_string(window)};
    vsm::test::ProgramProcess stub(VSM_CONTROL_STUB_PATH, arguments,
                                   {{"VESMAR_CONTROL_STUB_SCRIPT", folder.file("script")},
                                    {"VESMAR_CONTROL_STUB_RECORD", folder.file("record")}});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocks.size() < cases.size() && std::chrono::steady_clock::now() < end)
        wnd::waitPumpingMessages({}, 50);
    EXPECT_EQ(stub.Wait(), 0) << vsm::test::readFile(folder.file("record"));
    ASSERT_EQ(blocks.size(), cases.size()) << vsm::test::readFile(folder.file("record"));

    for (size_t i = 0; i < cases.size(); ++i) {
        const BlockCase& c = cases[i];
        SCOPED_TRACE(c.code);
        EXPECT_EQ(vsm::tools::HexEncode(blocks[i]), vsm::tools::HexEncode(c.golden));
        CId::SetSeed(1, 1);
        auto received = ReceiveBlock(blocks[i]);
        if (!c.check) {
            EXPECT_EQ(received, nullptr);
            continue;
        }
        ASSERT_NE(received, nullptr);
        c.check(*received);
    }
    wnd::destroyWindow(window);
    std::remove(spool.c_str());
}

#endif
