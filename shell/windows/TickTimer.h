#pragma once

#include <QTimer>

#include <functional>
#include <memory>

// A periodic timer behind an interface, so that a test steps a countdown or a
// blinking button by hand instead of waiting for the clock.
namespace vsm::shell {

class TickTimer {
public:
    virtual ~TickTimer() = default;
    // Calls tick every interval until Stop; a new Start replaces the old one.
    virtual void Start(int milliseconds, std::function<void()> tick) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
};

class QtTickTimer final : public TickTimer {
public:
    void Start(int milliseconds, std::function<void()> tick) override {
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(milliseconds);
    }
    void Stop() override { m_timer.stop(); }
    bool Running() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

inline std::unique_ptr<TickTimer> OrQtTimer(std::unique_ptr<TickTimer> timer) {
    return timer ? std::move(timer) : std::make_unique<QtTickTimer>();
}

} // namespace vsm::shell
