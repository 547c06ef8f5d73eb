#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace vsm::platform {

bool showMessageBox(const std::string& text) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return false;
    QMessageBox::information(nullptr, QApplication::applicationDisplayName(),
                             QString::fromStdString(text), QMessageBox::Ok);
    return true;
}

} // namespace vsm::platform
