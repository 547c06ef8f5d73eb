#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;

// The one-line strip under the button bar. It shows one text, by precedence:
// the hover text of the control under the mouse (after 250 ms), else the
// status text the services report, else the session's title. A busy status
// text keeps the button bar's animation playing. Control 137, its label 1015.
namespace vsm::shell {

class CVCButtonBar;

// The hover delay's timer, replaceable so that tests fire it themselves.
class HoverTimer {
public:
    virtual ~HoverTimer() = default;
    // False when the timer cannot run.
    virtual bool Start(int milliseconds, std::function<void()> fired) = 0;
    virtual void Stop() = 0;
};

class CVCStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHoverDelayMs = 250;
    static constexpr int kHeightWithoutFont = 22;

    explicit CVCStatusBar(QWidget* parent = nullptr, std::unique_ptr<HoverTimer> timer = nullptr);
    ~CVCStatusBar() override;

    void SetButtonBar(CVCButtonBar* bar) { m_buttonBar = bar; }
    // Called after the bar changed its height.
    void SetLayoutHook(std::function<void()> relayout) { m_relayout = std::move(relayout); }

    void SetStatusText(const QString& text, bool busy);
    void SetSessionTitle(const QString& title);
    void ShowHover(const QString& text);
    void ClearHover();
    void Reset();
    bool IsBusy() const;
    void SetLabelFont(const QFont& font);
    // Follows the label's font: h + h/4 + 5 for a font h pixels high.
    int GetPreferredHeight() const;
    static int PreferredHeightFor(int logFontHeight);
    // A font's height as a font record gives it: minus its character height
    // in pixels, a point size taken at the given dots per inch (rounded).
    static int LogFontHeight(const QFont& font, int dotsPerInch);

    QString Shown() const;
    // A hover text waits for the timer.
    bool HoverPending() const { return m_pendingHover.has_value(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowNow(const QString& text);
    void HoverTimerFired();

    QLabel* m_label = nullptr;
    std::unique_ptr<HoverTimer> m_timer;
    CVCButtonBar* m_buttonBar = nullptr;
    std::function<void()> m_relayout;
    std::optional<QString> m_hover;
    QString m_status;
    QString m_title;
    std::optional<QString> m_pendingHover;
};

} // namespace vsm::shell
