#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where a received file may go: the relative path a delivery object carries
// comes from another user and must never leave the destination folder. Paths
// are checked component by component, and every folder below the destination
// is opened without following symbolic links, so that a link planted by the
// delivery itself (or by anyone) cannot redirect what is written.
namespace vsm::delivery {

// "C:": the drive a Windows peer would take a path's first component for. A
// colon anywhere else is an ordinary character of a name here.
bool IsDriveName(const std::string& name);

// Splits a stored relative path ("\sub\file.wav", components separated by
// backslashes, a leading one optional) into its components. False, with no
// component, for an empty path, any component that is empty, "." or "..", or
// holds "/" or NUL (an absolute form), or a first component that is a drive
// ("C:").
bool SplitStoredPath(const std::string& stored, std::vector<std::string>* parts);

// Opens a folder chosen by the user (links in its own path are followed) for
// the *at calls below; invalid (errno set) when it cannot be opened.
platform::UniqueFd OpenFolder(const std::string& path);

// Opens the first `count` parts as nested folders below dirFd without following
// links; with create, missing folders are made with the mode of their parent.
// Invalid (errno set) when one is missing, is not a folder or is a link.
platform::UniqueFd OpenSubfolders(int dirFd, const std::vector<std::string>& parts, size_t count,
                                  bool create);

// Renames from (a file in dirFd) to name, or when something is there to
// "stem N.ext" with the first free N, never replacing a file. Sets *chosen.
// With next, the search starts at number *next (0: name itself) and *next
// becomes the number after the one taken, so that many objects of one name
// do not each try every name before theirs. With beforeRename, each free
// name is handed to it before the rename, so that it can record what the file
// is about to be called; false from it stops the move (the file stays as
// from). False (errno set) when it could not be moved.
bool MoveToUniqueName(int dirFd, const std::string& from, const std::string& name,
                      std::string* chosen, unsigned* next = nullptr,
                      const std::function<bool(const std::string&)>& beforeRename = {});

// The size of a regular file named name in dirFd (links not followed); -1 when
// there is none.
int64_t RegularFileSize(int dirFd, const std::string& name);

} // namespace vsm::delivery
