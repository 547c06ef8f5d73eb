#pragma once

#include <QKeySequence>

#include <vector>

class QWidget;

// The main window's accelerator table: keys that issue commands by number,
// whether or not a menu item carries the command.
namespace vsm::shell {

struct Accelerator {
    QKeySequence key;
    int command = 0;
};

// The table, one row per key.
const std::vector<Accelerator>& MainFrameAccelerators();

// Gives each key of the table to the window's action with its command number
// (a menu item keeps the key it shows first), or to a hidden action of the
// window's own; the keys work while the window is active.
void InstallAccelerators(QWidget& frame);

} // namespace vsm::shell
