/*
 * Restores a minimised window before raising and activating it, and treats the application's
 * active modal dialog last, so that the dialog ends above the window and holds the keyboard.
 */
#include "platform/ui/BringToFront.h"

#include <QApplication>
#include <QWidget>

namespace vsm::platform::ui {

void BringToFront(QWidget& widget) {
    QWidget* window = widget.window();
    if (!window->isVisible())
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace vsm::platform::ui
