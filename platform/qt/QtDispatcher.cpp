/*
 * Joins the thread's window-message queue to Qt's event loop: a notifier on the queue's descriptor
 * drains it whenever Qt sees it readable. Waits run a nested loop on the same thread, so that
 * notifier keeps working during them, and a message handler may itself start another wait.
 */
#include "platform/qt/QtDispatcher.h"

#include "platform/window/MessageLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

namespace vsm::platform {

QtDispatcher::QtDispatcher()
    : m_windowQueue(std::make_unique<QSocketNotifier>(queueDescriptor(), QSocketNotifier::Read)) {
    QObject::connect(m_windowQueue.get(), &QSocketNotifier::activated,
                     [this] { serveWindowMessages(); });
    setThreadPumpingWait([this](const std::vector<int>& descriptors, int milliseconds) {
        return waitPumping(descriptors, milliseconds);
    });
}

QtDispatcher::~QtDispatcher() {
    // The registered function holds this, so it has to be withdrawn before the object goes.
    setThreadPumpingWait(nullptr);
}

void QtDispatcher::serveWindowMessages() {
    Message message;
    while (peekMessage(message)) {
        if (message.message == WM_QUIT) {
            // Quitting ends the drain at once; messages behind WM_QUIT are not dispatched by this
            // call.
            QCoreApplication::exit(static_cast<int>(message.wParam));
            return;
        }
        dispatchMessage(message);
    }
}

int QtDispatcher::waitPumping(const std::vector<int>& descriptors, int milliseconds) {
    QEventLoop loop;
    // Stays -1 when the loop ends without a descriptor firing, as when QCoreApplication::exit ends
    // it.
    int result = -1;
    // Declared after loop and result, so the notifiers, whose handlers refer to both, are
    // destroyed first.
    std::vector<std::unique_ptr<QSocketNotifier>> watchers;
    for (size_t i = 0; i < descriptors.size(); ++i) {
        auto watcher = std::make_unique<QSocketNotifier>(descriptors[i], QSocketNotifier::Read);
        QObject::connect(watcher.get(), &QSocketNotifier::activated, &loop, [&, i] {
            result = static_cast<int>(i);
            loop.quit();
        });
        watchers.push_back(std::move(watcher));
    }
    QTimer timer;
    timer.setSingleShot(true);
    if (milliseconds >= 0) {
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            result = -1;
            loop.quit();
        });
        timer.start(milliseconds);
    }
    loop.exec();
    return result;
}

} // namespace vsm::platform
