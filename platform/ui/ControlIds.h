#pragma once

#include <QVariant>
#include <QWidget>

// The numbers the system gives its controls travel with the widgets as the
// dynamic property "controlId" (set in the Designer files or by code), so that
// code and tests find a control by its number.
namespace vsm::platform::ui {

inline constexpr char kControlIdProperty[] = "controlId";

void setControlId(QObject* control, int id);
// The control's number; 0 when it has none.
int controlId(const QObject* control);
// The first object under root (root included) carrying the number; null when
// none does.
QObject* findControlObject(QObject* root, int id);

template <typename T> T* findControl(QObject* root, int id) {
    return qobject_cast<T*>(findControlObject(root, id));
}

} // namespace vsm::platform::ui
