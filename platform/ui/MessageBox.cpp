/*
 * Passes the text to the user-interface service in force, but only on a QApplication's own thread;
 * with no application, or one without widgets, the cast gives null.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/UiService.h"

#include <QApplication>
#include <QThread>

namespace vsm::platform {

bool showMessageBox(const std::string& text) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return false;
    ui::uiService().Tell(text, QApplication::applicationDisplayName().toStdString(),
                         ui::BoxIcon::Information);
    return true;
}

} // namespace vsm::platform
