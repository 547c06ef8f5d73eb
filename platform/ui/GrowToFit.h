#pragma once

class QWidget;

namespace vsm::platform::ui {

// Grows a top-level window so that its layout shows all it holds (a wrapped
// text needs more rows the narrower it is), never past the free area of the
// screen it is on, and moves it back onto that area. It never shrinks, so a
// window whose text changes step by step does not jump about.
void GrowToFit(QWidget& window);

} // namespace vsm::platform::ui
