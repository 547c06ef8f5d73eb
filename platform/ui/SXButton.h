#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPoint>

// A picture button: draws its bitmap at its top-left corner (pure green is
// transparent) or its icon, centred or at an explicit place, with an optional
// corner marker and a black default frame. The caption is never drawn: the
// pictures carry their own lettering. A pressed icon moves by one pixel; a
// bitmap does not.
namespace vsm::platform::ui {

class SXButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SXButton(QWidget* parent = nullptr);

    // False for a null picture. A bitmap and an icon exclude each other.
    bool SetBitmap(const QPixmap& bitmap, int cx, int cy);
    bool SetIcon(const QPixmap& icon, int cx, int cy);
    // Explicit positions (automatic layout off); the old position.
    QPoint SetImagePos(QPoint position);
    QPoint SetTextPos(QPoint position);
    // Margins (automatic layout on); the old value.
    int SetImageMargin(int margin);
    int SetTextMargin(int margin);
    void SetMarkerColor(const QColor& color);
    // The old flag.
    bool SetDefault(bool isDefault);

    bool HasBitmap() const { return !m_bitmap.isNull(); }
    // The drawn picture's offset: one pixel while an icon is pressed.
    QPoint ImageOffset() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_automaticLayout = true;
    QPoint m_imagePos{0, 0};
    QPoint m_textPos{0, 0};
    int m_imageMargin = 4;
    int m_textMargin = 8;
    QPixmap m_icon;
    QPixmap m_bitmap;
    QSize m_imageSize;
    bool m_marker = false;
    QColor m_markerColor;
    bool m_defaultFrame = false;
};

} // namespace vsm::platform::ui
