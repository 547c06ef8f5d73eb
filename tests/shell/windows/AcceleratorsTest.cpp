// The main window's keys: each key of its accelerator table, pressed in the
// active window, issues its command through exactly one action.
#include "platform/ui/ControlIds.h"
#include "shell/windows/MainFrame.h"
#include "tests/support/QtTestApplication.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks the action up by key and not by command, because one command may have several keys: Ctrl+C
// and Ctrl+Ins both stand for 57634, and Ctrl+Z and Alt+Backspace both for 57643.
TEST(MainFrameAccelerators, EveryKeyIssuesItsCommand) {
    const struct {
        const char* key;
        int command;
    } table[] = {
        {"Ctrl+A", 32784},    {"Ctrl+C", 57634},   {"Ctrl+D", 32783},
        {"Ctrl+E", 32782},    {"Ctrl+N", 57600},   {"Ctrl+O", 57601},
        {"Ctrl+S", 57603},    {"Ctrl+V", 57637},   {"Alt+Backspace", 57643},
        {"Shift+Del", 57635}, {"F1", 57670},       {"Shift+F1", 57669},
        {"F6", 57680},        {"Shift+F6", 57681}, {"Ctrl+Ins", 57634},
        {"Shift+Ins", 57637}, {"Ctrl+X", 57635},   {"Ctrl+Y", 32781},
        {"Ctrl+Z", 57643},
    };
    // Declared before the frame so that it outlives it: the hook below appends to it by reference.
    std::vector<std::string> opened;
    vsm::shell::CMainFrame::Hooks hooks;
    hooks.openUrl = [&](const std::string& url, bool) { opened.push_back(url); };
    vsm::shell::CMainFrame frame(std::move(hooks));
    frame.show();
    frame.activateWindow();
    // Qt delivers shortcuts according to the active window, so key presses sent earlier could
    // trigger nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));

    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        const QKeySequence key = QKeySequence::fromString(row.key);
        // A key text that does not parse gives an empty sequence, and key[0] below needs an entry.
        ASSERT_EQ(key.count(), 1);
        std::vector<QAction*> answering;
        for (QAction* action : frame.findChildren<QAction*>())
            if (action->shortcuts().contains(key))
                answering.push_back(action);
        // Two actions on one key would leave the key doing nothing.
        ASSERT_EQ(answering.size(), 1u);
        EXPECT_EQ(vsm::platform::ui::controlId(answering[0]), row.command);
        // The spy watches the one action found above, so a count of 1 means the key press reached
        // it, and reached it once.
        QSignalSpy triggered(answering[0], &QAction::triggered);
        QTest::keyClick(&frame, key[0].key(), key[0].keyboardModifiers());
        EXPECT_EQ(triggered.count(), 1);
    }
    // F1 is the help key: it opens the help page.
    EXPECT_EQ(opened.size(), 1u);
}

// An action can hold several shortcuts, and shortcut() returns the first, which is the one a menu
// shows. For 57643 that must be Ctrl+Z and not Alt+Backspace, so the order in which the keys are
// assigned matters.
TEST(MainFrameAccelerators, MenuItemsShowTheKeysTheirTextsName) {
    vsm::shell::CMainFrame frame({});
    const struct {
        int command;
        const char* shown;
    } items[] = {{57643, "Ctrl+Z"},
                 {57635, "Ctrl+X"},
                 {57634, "Ctrl+C"},
                 {57637, "Ctrl+V"},
                 {32790, "Ctrl+L"}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.command);
        // Stops here on an unknown command, since the next line dereferences the action.
        ASSERT_NE(frame.Action(item.command), nullptr);
        EXPECT_EQ(frame.Action(item.command)->shortcut(), QKeySequence::fromString(item.shown));
    }
}

} // namespace
