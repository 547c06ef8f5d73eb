#pragma once

#include <string>

namespace vsm::platform {

// Creates a new file exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) with a unique name
// "<prefix><random><suffix>" inside folder. Returns the open descriptor and sets
// path; returns -1 (errno set) when no name could be had after a few tries.
int createUniqueFile(const std::string& folder, const std::string& prefix,
                     const std::string& suffix, std::string& path, int mode = 0600);

// The running program's full path (/proc/self/exe).
std::string executablePath();

// The path of the shared object (or program) that holds the given address.
std::string modulePath(const void* addressInModule);

} // namespace vsm::platform
