#pragma once

#include <string>

// The parts of a path of this machine, split at its last "/" alone (a
// restored name never holds one of its own).

namespace vsm::delivery {

// The folder a path lies in: "." without a separator, "/" for a name at the
// root.
inline std::string ParentFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last component of a path: the path itself without a separator.
inline std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace vsm::delivery
