#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>

class CVsmFileLocator;

// Folders and files of the control application: creating folder paths,
// emptying and removing folders, moving files without replacing anything.

// Creates the folder (only the last component) unless something exists at the
// path; the new folder takes the access bits of its parent. Returns 0, or the
// system error number when it cannot be made.
VSM_EXPORT int32_t CreateFolder(const std::string& path);

// Creates every folder along the path from the first "/" after start on, and
// the whole path too when createLast is set. Returns 0, or the system error
// number of the first folder that cannot be made.
[[nodiscard]] VSM_EXPORT int32_t CreateFolderPath(const std::string& path, int32_t start,
                                                  bool createLast);

// Removes everything inside the folder, emptying subfolders first. Symbolic
// links are removed, never followed (a link given as the folder itself is not
// listed). False when the folder cannot be listed; single failures are skipped.
VSM_EXPORT bool DeleteFolderContents(const std::string& path);

// Empties the folder and removes it (a symbolic link is removed itself).
// Returns 0, or 0x88140113 (nothing touched) for a locator whose path was cut.
VSM_EXPORT int32_t DeleteFolder(const CVsmFileLocator& folder);

// Moves a file to the target path or, when something exists there, to the
// first free "name N.ext" beside it; an existing file is never replaced. Moves
// across file systems copy and then remove the source. Returns 0 and, when
// asked, the path the file now has; 0x84140103 (logged) when the file could
// not be moved, which then stays where it was.
VSM_EXPORT int32_t VsmMoveFile(const CVsmFileLocator& from, const CVsmFileLocator& to,
                               CVsmFileLocator* finalPath = nullptr);
VSM_EXPORT int32_t VsmMoveFile(const std::string& from, const std::string& to,
                               std::string* finalPath = nullptr);

// True when the path names a folder (following links); false when nothing is
// there.
VSM_EXPORT bool IsFolder(const std::string& path);

// Called after the delivery wrote its spool and script files; nothing to do on
// this platform.
VSM_EXPORT int32_t PlatformFileHook(const std::string& fileName);

// Creates the file or empties it. 0, or 0x84140103 when it cannot be made.
VSM_EXPORT int32_t TruncateFile(const std::string& path);
