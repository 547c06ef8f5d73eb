#pragma once

// Acts on the next modal window once it runs: tests of dialogs that run
// their own loop (exec) queue the user's steps before they start it.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vsm::test {

// Calls act with the first modal window other than `after` as soon as it is
// shown; polls from the event loop that the modal run keeps turning.
inline void WhenModal(std::function<void(QWidget&)> act, QWidget* after = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), after] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == after || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(*modal);
    });
    timer->start();
}

} // namespace vsm::test
