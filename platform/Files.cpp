#include "platform/Files.h"

#include "platform/Random.h"

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace vsm::platform {

int createUniqueFile(const std::string& folder, const std::string& prefix,
                     const std::string& suffix, std::string& path, int mode) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char bytes[10];
        randomBytes(bytes, sizeof bytes);
        std::string name = prefix;
        for (unsigned char b : bytes)
            name += kAlphabet[b % (sizeof kAlphabet - 1)];
        name += suffix;
        path = folder + "/" + name;
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    path.clear();
    return -1;
}

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}

std::string modulePath(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) == 0 || !info.dli_fname)
        return {};
    std::string name = info.dli_fname;
    if (name.empty() || name.find('/') == std::string::npos)
        return executablePath();
    char resolved[PATH_MAX];
    return realpath(name.c_str(), resolved) ? std::string(resolved) : name;
}

} // namespace vsm::platform
