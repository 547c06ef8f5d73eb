#pragma once

#include <QComboBox>

namespace vsm::platform::ui {

// A drop-down of names from outside: each shows as ShownName shows it, in
// the list and in the box, while its text (what the dialog finds, compares
// and stores) stays the name itself.
class ShownNameComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ShownNameComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vsm::platform::ui
