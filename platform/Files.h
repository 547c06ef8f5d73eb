#pragma once

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace vsm::platform {

// Calls again for as long as a signal interrupts the call before it did
// anything (-1 with EINTR); returns the last call's result.
template <typename Call> auto retryOnInterrupt(Call&& call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Writes all size bytes; false (errno set) when the file took only some.
bool writeAll(int fd, const void* data, size_t size);
// Reads until size bytes have come or the file ends; returns the bytes read
// (fewer only at the end of the file), or -1 (errno set) on error.
ssize_t readFull(int fd, void* data, size_t size);

// Creates a new file exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) with a unique name
// "<prefix><random><suffix>" inside folder, open for reading and writing, and
// sets path; returns no descriptor (errno set, path empty) when no name could be
// had after a few tries.
UniqueFd createUniqueFile(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, std::string& path, int mode = 0600);

// Marks a file this program made as one of its temporaries (an extended
// attribute that a rename keeps), so that a clean-up tells it from a file
// that only bears a temporary's name. Best effort: on a file system without
// extended attributes the file stays unmarked. The path is not followed.
void markTemporary(int fd);
void markTemporary(const std::string& path);
bool isMarkedTemporary(const std::string& path);

// The folder holding path ("." for a bare name).
std::string folderOf(const std::string& path);
// Syncs the folder holding path, so that a file created in it or renamed into
// it keeps its name after a crash; best effort, since the file's own bytes are
// what its writer syncs and checks.
void syncFolderOf(const std::string& path);

// Whether the path names a regular file that is not itself a symbolic link
// and, with the links of its folders resolved, lies inside the folder (also
// resolved). A path another program hands over names nothing else.
bool isPlainFileInside(const std::string& path, const std::string& folder);
// The same check, answering the file's path with every link resolved (empty
// when refused): a program that keeps the path keeps the one checked, which a
// link re-pointed later cannot turn into another file.
std::string plainFileInside(const std::string& path, const std::string& folder);

// The running program's full path (/proc/self/exe).
std::string executablePath();

// The path of the shared object (or program) that holds the given address.
std::string modulePath(const void* addressInModule);

} // namespace vsm::platform
