#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>

class CPersistentFile;
class CVsmFileLocator;

// The control application's own temporary folder, "Vesmar Network Temp" inside
// the user's private temporary folder; every operation creates it when missing.

// out := the folder followed by name. 0, or 0x84140103 (out empty) when the
// folder cannot be made, the name would leave the folder or the path does not
// fit a locator.
VSM_EXPORT int32_t GetTempFolderLocator(const std::string& name, CVsmFileLocator& out);

// A new file store on the name in the folder, created or emptied; null when it
// cannot be made. The caller owns it.
VSM_EXPORT CPersistentFile* CreateTempFolderFile(const std::string& name);

// True when the folder exists afterwards.
VSM_EXPORT bool CreateTempFolder();

// The user's private temporary folder, ending with "/"; empty when it cannot be
// made.
VSM_EXPORT CVsmFileLocator GetSystemTempLocator();
