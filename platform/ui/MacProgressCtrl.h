#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>

// A drawn progress bar with a bevel in shades of one base colour; in its
// indeterminate mode diagonal stripes move along the whole bar (19 phases,
// the first step after 150 ms, then one every 100 ms).
namespace vsm::platform::ui {

class MacProgressCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPhases = 19;
    static constexpr int kFirstStepMs = 150;
    static constexpr int kStepMs = 100;

    explicit MacProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void SetPos(int position);
    int GetPos() const { return m_position; }
    void SetVertical(bool vertical);

    void SetIndeterminate(bool indeterminate);
    bool GetIndeterminate() const { return m_indeterminate; }
    void PauseIndeterminate();
    void ResumeIndeterminate();
    void SetColor(const QColor& base);
    QColor GetColor() const { return m_shades[kBase]; }

    int Phase() const { return m_phase; }
    // The interval the stripes wait for their next step; 0 while they stand.
    int NextStepMs() const { return m_timer.isActive() ? m_timer.interval() : 0; }
    // The bar's filled rectangle in determinate mode (empty for an empty range).
    QRect BarRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

public:
    // One step of the stripes, as their timer gives it.
    void Step();

private:
    void MakeShades();

    // Base, three lighter, three darker, and the three shadows.
    enum Shade {
        kBase,
        kLight1,
        kLight2,
        kLight3,
        kDark1,
        kDark2,
        kDark3,
        kShadowDark,
        kShadow,
        kShadowMid,
        kShadeCount
    };
    std::array<QColor, kShadeCount> m_shades;
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
    bool m_vertical = false;
    bool m_indeterminate = false;
    int m_phase = 0;
    QTimer m_timer;
};

} // namespace vsm::platform::ui
