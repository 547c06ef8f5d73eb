/*
 * Ties a fixed table of key combinations to command numbers and hands those keys to the window's
 * actions. InstallAccelerators walks the table row by row, finds the action that carries the row's
 * command or makes one, and adds the key to it. It has to run after the menu's actions have their
 * command numbers, or the keys go to hidden actions instead of the menu items.
 */
#include "shell/windows/MainFrameAccelerators.h"

#include "platform/ui/ControlIds.h"

#include <QAction>
#include <QWidget>

namespace vsm::shell {

const std::vector<Accelerator>& MainFrameAccelerators() {
    static const std::vector<Accelerator> table = {
        {QKeySequence(Qt::CTRL | Qt::Key_A), 32784},
        {QKeySequence(Qt::CTRL | Qt::Key_C), 57634},
        {QKeySequence(Qt::CTRL | Qt::Key_D), 32783},
        {QKeySequence(Qt::CTRL | Qt::Key_E), 32782},
        {QKeySequence(Qt::CTRL | Qt::Key_N), 57600},
        {QKeySequence(Qt::CTRL | Qt::Key_O), 57601},
        {QKeySequence(Qt::CTRL | Qt::Key_S), 57603},
        {QKeySequence(Qt::CTRL | Qt::Key_V), 57637},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), 57643},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), 57635},
        {QKeySequence(Qt::Key_F1), 57670},
        {QKeySequence(Qt::SHIFT | Qt::Key_F1), 57669},
        {QKeySequence(Qt::Key_F6), 57680},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), 57681},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), 57634},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), 57637},
        {QKeySequence(Qt::CTRL | Qt::Key_X), 57635},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), 32781},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), 57643},
    };
    return table;
}

void InstallAccelerators(QWidget& frame) {
    for (const Accelerator& accelerator : MainFrameAccelerators()) {
        QAction* action = nullptr;
        // The search covers the whole tree under the frame and starts afresh for each row, so an
        // action made for one row is found by a later one: Ctrl+Insert joins the action that
        // Ctrl+C found or made for 57634.
        for (QAction* candidate : frame.findChildren<QAction*>())
            if (platform::ui::controlId(candidate) == accelerator.command) {
                action = candidate;
                break;
            }
        if (!action) {
            action = new QAction(&frame);
            platform::ui::setControlId(action, accelerator.command);
            frame.addAction(action);
        }
        // setShortcuts replaces the whole list, so the present keys are read first and the new one
        // goes last.
        QList<QKeySequence> keys = action->shortcuts();
        if (!keys.contains(accelerator.key))
            keys.append(accelerator.key);
        action->setShortcuts(keys);
    }
}

} // namespace vsm::shell
