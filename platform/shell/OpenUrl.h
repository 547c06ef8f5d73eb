#pragma once

#include <string>

namespace vsm::platform {

// True for an address that may be opened in the user's web browser: an http
// or https address (scheme in any case) with a host part, and no blank or
// control character anywhere. Addresses from outside name anything else too
// (file:, javascript:, a program's scheme); those are never opened.
bool isOpenableUrl(const std::string& url);

// Hands an openable address to the desktop's opener (xdg-open, no shell);
// false for any other address or when no opener could be started.
bool openInBrowser(const std::string& url);

} // namespace vsm::platform
