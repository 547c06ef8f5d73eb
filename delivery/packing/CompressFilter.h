#pragma once

#include <istream>
#include <set>
#include <string>
#include <vector>

// The file types a delivery stores without compressing them, read from
// "dcf.txt": extensions with their dot, separated by white space, up to the
// first word that does not begin with ".". Two extensions that differ only in
// case are one type.

struct CaseInsensitiveLess {
    bool operator()(const std::string& left, const std::string& right) const;
};
using CompressFilterTypes = std::set<std::string, CaseInsensitiveLess>;

CompressFilterTypes ReadCompressFilter(std::istream& in);

// Whether a file of the given types may be compressed: false when the text
// from the path's last "." (after its last separator) up to the first blank is
// one of them.
bool MayCompress(const CompressFilterTypes& types, const std::string& path);

// The folders "dcf.txt" is looked for in, in order: the user's configuration
// folder, then the install folder's shared data.
std::vector<std::string> DeliveryConfigFolders();

// Reads the first "dcf.txt" of the folders into the process's set and, when
// it holds a type, installs the filter that the delivery objects ask; no
// file, or no type, leaves every file compressible. Returns the set read.
CompressFilterTypes InstallCompressFilter(const std::vector<std::string>& folders);

// The installed filter: MayCompress over the process's set.
bool CompressFilterCallback(const std::string& path);
