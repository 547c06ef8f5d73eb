#include "codec/SourceFile.h"

#include "foundation/BufferedFile.h"
#include "foundation/PersistentFile.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vsm::codec {

std::unique_ptr<CPersistentFile> OpenRegularFile(const std::string& path) {
    if (path.empty())
        return nullptr;
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    // Reads of a regular file never wait anyway; the flag goes so that nothing
    // downstream has to think about it.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    return std::make_unique<CPersistentFile>(
        path, std::make_unique<BufferedFile>(std::move(fd), BufferedFile::Access::ReadOnly));
}

} // namespace vsm::codec
