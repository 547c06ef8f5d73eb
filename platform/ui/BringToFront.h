#pragma once

class QWidget;

namespace vsm::platform::ui {

// Shows the window that holds the widget again when it was minimised, raises
// it and makes it the active window; a modal dialog it has open stays on top
// of it and takes the keyboard instead. A hidden window stays hidden.
void BringToFront(QWidget& widget);

} // namespace vsm::platform::ui
