#pragma once

#include <memory>
#include <string>

class CPersistentFile;

namespace vsm::codec {

// Opens an existing file for reading, refusing at once anything that is not a
// regular file: a FIFO or a device would otherwise hold the task in open (or
// in its first read) for as long as nobody writes to it. Null when the path
// cannot be opened or is not a regular file.
std::unique_ptr<CPersistentFile> OpenRegularFile(const std::string& path);

} // namespace vsm::codec
