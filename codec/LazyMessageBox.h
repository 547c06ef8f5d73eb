#pragma once

#include <string>

namespace vsm::codec {

// Shows the text in a message box when a Qt widgets application runs in this
// process, through the user-interface module beside the plug-in, which is
// loaded on the first such call; elsewhere nothing is shown and no Qt library
// is loaded. Returns whether the box was shown.
bool ShowMessageBoxWhereQtRuns(const std::string& text);

} // namespace vsm::codec
