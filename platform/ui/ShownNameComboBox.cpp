/*
 * Replaces acting characters only at the moment of drawing: a delegate does it for the rows of the
 * list and paintEvent for the closed box, both through Shown, so the stored item texts are never
 * altered.
 */
#include "platform/ui/ShownNameComboBox.h"

#include "platform/ui/ShownText.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace vsm::platform::ui {
namespace {

QString Shown(const QString& name) {
    return QString::fromStdString(ShownName(name.toStdString()));
}

class ShownNameDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        return Shown(QStyledItemDelegate::displayText(value, locale));
    }
};

} // namespace

ShownNameComboBox::ShownNameComboBox(QWidget* parent) : QComboBox(parent) {
    // The combo box is the delegate's parent and so deletes it.
    setItemDelegate(new ShownNameDelegate(this));
}

void ShownNameComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Only the style option's copy changes; currentText() still gives the real name.
    option.currentText = Shown(option.currentText);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

} // namespace vsm::platform::ui
