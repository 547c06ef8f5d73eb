/*
 * Keeps control numbers in a dynamic property and searches object trees depth first, a parent
 * before its children; if two objects share a number, the first one met in child order is
 * returned.
 */
#include "platform/ui/ControlIds.h"

namespace vsm::platform::ui {

void setControlId(QObject* control, int id) {
    control->setProperty(kControlIdProperty, id);
}

int controlId(const QObject* control) {
    const QVariant value = control->property(kControlIdProperty);
    return value.isValid() ? value.toInt() : 0;
}

QObject* findControlObject(QObject* root, int id) {
    if (!root)
        return nullptr;
    if (controlId(root) == id)
        return root;
    for (QObject* child : root->children())
        if (QObject* found = findControlObject(child, id))
            return found;
    return nullptr;
}

} // namespace vsm::platform::ui
