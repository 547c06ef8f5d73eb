#include "codec/SourceFile.h"

#include "foundation/BufferedFile.h"
#include "foundation/PersistentFile.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vsm::codec {

std::unique_ptr<CPersistentFile> OpenRegularFile(const std::string& path) {
    if (path.empty())
        return nullptr;
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<BufferedFile>(fd, BufferedFile::Access::ReadOnly);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    // Reads of a regular file never wait anyway; the flag goes so that nothing
    // downstream has to think about it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    return std::make_unique<CPersistentFile>(path, std::move(file));
}

} // namespace vsm::codec
