#pragma once

#include "platform/Export.h"

#include <string>

// Path texts: joining, making names safe and unique, and turning paths written
// on other machines into local ones. Local paths use "/"; helpers that split a
// path also take "\" as a separator, so that names from Windows peers split
// right.

// The platform codes of ConvertPathToLocal.
enum PathPlatform : int {
    PATH_PLATFORM_SLASH = 0,   // "/" separates (any code but the two below)
    PATH_PLATFORM_CLASSIC = 1, // ":" separates
    PATH_PLATFORM_LOCAL = 2,   // already in this machine's own form
};

// The path with a "/" appended, unless it is empty or already ends with one.
VSM_EXPORT std::string AddTrailingBackslash(const std::string& path);

// Folder and name with exactly one separator between them (null counts as
// empty; an empty side gives the other).
VSM_EXPORT std::string JoinPath(const char* folder, const char* name);

VSM_EXPORT void RemoveAllChars(std::string& text, char c);

// A path of this machine's own form (PATH_PLATFORM_LOCAL) comes back
// unchanged, so a local path survives being saved and read back. Any other is
// turned into a relative local path: control characters and bytes that are no
// UTF-8 character are dropped, the source's separators become "/", characters
// that file names cannot hold are removed, empty, "." and ".." components are
// dropped, and long components are shortened (never inside a character); the
// result may be empty. A local-form path may name any place, so
// code that opens or creates a file under a name from another user confines
// that name itself.
VSM_EXPORT std::string ConvertPathToLocal(int platform, const std::string& path);

// A single file name: every separator removed, then ConvertPathToLocal. Empty
// when nothing usable is left.
VSM_EXPORT std::string MakeSafeFileName(const std::string& name);

// The path from below folder when it lies under it ("sub/take.wav"), else the
// path whole: a name as the user who chose folder knows it.
VSM_EXPORT std::string PathBelowFolder(const std::string& path, const std::string& folder);

// The spool file name of a delivery: the safe form of the name's first 16
// characters, then "_spool.vxsf".
VSM_EXPORT std::string MakeSpoolFileName(const std::string& name);

// The script file name of a delivery: the last component cut to 16 characters
// (a folder part stays whole), then ".vxss".
VSM_EXPORT std::string MakeScriptFileName(const std::string& name);

// The path itself when nothing exists there; otherwise "stem N.ext" with the
// first free N from `first`.
VSM_EXPORT std::string MakeUniquePathName(const std::string& path, unsigned long first = 1);
