#pragma once

#include <string>

namespace vsm::platform {

// Shows a modal message box with the text and an OK button, titled with the
// application's name, and returns once the user has closed it. Widgets exist
// only in a Qt widgets application and only on its thread: anywhere else
// nothing is shown. Returns whether the box was shown.
bool showMessageBox(const std::string& text);

} // namespace vsm::platform
