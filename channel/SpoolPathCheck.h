#pragma once

#include <string>

// True when path names a spool the library may open and later delete: not a
// symbolic link itself and, with the links of its folders resolved, a regular
// file of the user's own inside the user's private temporary folder, where
// both programs make their spools. A path from a block names nothing else.
bool IsPrivateSpoolPath(const std::string& path);
// The same check, answering the spool's path with every link resolved (empty
// when refused): the path to keep, which a link re-pointed later cannot turn
// into another file.
std::string PrivateSpoolPath(const std::string& path);
