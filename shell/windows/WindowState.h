#pragma once

#include <cstdint>

class QWidget;

// Where a window was: its rectangle kept in preference section "WindowState"
// under a number of its own (17220 the Connect dialog, 19536 the logon
// progress window, and the delivery windows' numbers), brought back onto the
// desktop when the screens changed since.
namespace vsm::shell {

constexpr char kWindowStateSection[] = "WindowState";

void SaveWindowState(const QWidget& window, int16_t key);
// Nothing happens without a saved "3,..." text; restoreSize false keeps the
// window's size and moves only its top-left corner.
void LoadWindowState(QWidget& window, int16_t key, bool restoreSize);

} // namespace vsm::shell
