#include "tests/support/FullDisk.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Read without the lock on every write of the program; the rest under it.
std::atomic<bool> g_armed{false};
std::mutex g_mutex;
std::string g_folder;
int64_t g_room = 0;
int g_error = ENOSPC;
std::atomic<int64_t> g_refused{0};

bool IsInFolder(int fd) {
    char link[64];
    char target[PATH_MAX];
    const int made = snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (made <= 0)
        return false;
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    const std::string path(target, static_cast<size_t>(length));
    return path.size() > g_folder.size() && path.compare(0, g_folder.size(), g_folder) == 0 &&
           path[g_folder.size()] == '/';
}

// How many of count bytes the disk takes at fd; false (errno set) when none.
bool Admit(int fd, size_t& count) {
    if (!g_armed.load(std::memory_order_relaxed) || count == 0)
        return true;
    const int saved = errno;
    std::lock_guard lock(g_mutex);
    if (!g_armed.load() || !IsInFolder(fd)) {
        errno = saved;
        return true;
    }
    if (g_room <= 0) {
        ++g_refused;
        errno = g_error;
        return false;
    }
    count = static_cast<size_t>(std::min<int64_t>(g_room, static_cast<int64_t>(count)));
    g_room -= static_cast<int64_t>(count);
    errno = saved;
    return true;
}

void Arm(const std::string& folder, int64_t room, int error) {
    // The descriptors name files by their resolved paths.
    char resolved[PATH_MAX];
    const std::string real = ::realpath(folder.c_str(), resolved) ? resolved : folder;
    std::lock_guard lock(g_mutex);
    g_folder = real;
    while (g_folder.size() > 1 && g_folder.back() == '/')
        g_folder.pop_back();
    g_room = room;
    g_error = error;
    g_refused = 0;
    g_armed = !g_folder.empty();
}

#ifdef VSM_FULL_DISK_PRELOAD
// Whether statvfs tells the room left, so that a check before writing sees
// the disk as full too.
bool g_showsRoom = false;

// In a program started with the library preloaded, the environment arms it;
// initialised after the state above, in the order of definition.
bool ArmFromEnvironment() {
    const char* folder = std::getenv("VSM_TEST_FULL_DISK_FOLDER");
    const char* room = std::getenv("VSM_TEST_FULL_DISK_ROOM");
    const char* shows = std::getenv("VSM_TEST_FULL_DISK_SHOWS_ROOM");
    g_showsRoom = shows && *shows == '1';
    if (folder && *folder)
        Arm(folder, room ? std::atoll(room) : 0, ENOSPC);
    return true;
}
const bool g_armedFromEnvironment = ArmFromEnvironment();

bool IsFolderOrBelow(const char* path) {
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved))
        return false;
    const std::string real = resolved;
    return real.compare(0, g_folder.size(), g_folder) == 0 &&
           (real.size() == g_folder.size() || real[g_folder.size()] == '/');
}
#endif

} // namespace

namespace vsm::test {

FullDisk::FullDisk(const std::string& folder, int64_t room, int error) {
    Arm(folder, room, error);
}

FullDisk::~FullDisk() {
    std::lock_guard lock(g_mutex);
    g_armed = false;
}

int64_t FullDisk::Refused() {
    return g_refused.load();
}

} // namespace vsm::test

// The system calls themselves, so that nothing but the room decides.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* buffer,
                                                                size_t count) {
    if (!Admit(fd, count))
        return -1;
    return ::syscall(SYS_write, fd, buffer, count);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* buffer,
                                                                 size_t count, off_t offset) {
    if (!Admit(fd, count))
        return -1;
    return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* buffer,
                                                                   size_t count, off_t offset) {
    if (!Admit(fd, count))
        return -1;
    return ::syscall(SYS_pwrite64, fd, buffer, count, offset);
}

#ifdef VSM_FULL_DISK_PRELOAD
namespace {

// The system's answer, with the room left in place of the free blocks for
// the armed folder and what lies below it.
int StatvfsShowingRoom(const char* name, const char* path, struct statvfs* figures) {
    using Real = int (*)(const char*, struct statvfs*);
    const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, name));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(path, figures);
    if (result != 0 || !g_showsRoom || !g_armed.load())
        return result;
    std::lock_guard lock(g_mutex);
    if (IsFolderOrBelow(path) && figures->f_frsize > 0)
        figures->f_bavail =
            static_cast<fsblkcnt_t>(std::max<int64_t>(g_room, 0)) / figures->f_frsize;
    return result;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int statvfs(const char* path,
                                                              struct statvfs* figures) {
    return StatvfsShowingRoom("statvfs", path, figures);
}

extern "C" __attribute__((visibility("default"))) int statvfs64(const char* path,
                                                                struct statvfs64* figures) {
    // One layout on 64-bit systems, the only ones built for.
    static_assert(sizeof(struct statvfs64) == sizeof(struct statvfs));
    return StatvfsShowingRoom("statvfs64", path, reinterpret_cast<struct statvfs*>(figures));
}
#endif
