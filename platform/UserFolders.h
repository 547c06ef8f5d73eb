#pragma once

#include <string>

namespace vsm::platform {

// $VESMAR_HOME, else $XDG_CONFIG_HOME/vesmar, else ~/.config/vesmar; created
// with mode 0700 when missing.
std::string vesmarHome();

// A 0700 folder owned by the user for temporary files: "tmp" under the home.
// Throws std::system_error when it cannot be made or is not the user's own.
std::string privateTempFolder();

// What the user's processes keep between runs (an interrupted delivery):
// "state" under $VESMAR_HOME when that is set, so that a home given to a test
// or a demo user holds everything; else $XDG_STATE_HOME/vesmar, else
// ~/.local/state/vesmar; created with mode 0700 when missing.
std::string stateFolder();

// $XDG_RUNTIME_DIR/vesmar, else /tmp/vesmar-UID; 0700 and owned by the user.
std::string runtimeFolder();

// Creates the folder (and its parents) with the given mode unless it exists,
// then checks that it is a real folder owned by the user with no access for
// others. Throws std::system_error otherwise.
void ensurePrivateFolder(const std::string& path);

} // namespace vsm::platform
