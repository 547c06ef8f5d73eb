/*
 * Tells the room left at a path, from the installed probe or else from statvfs, climbing to parent
 * folders while the path does not exist. Reader and setter share one probe slot under its mutex.
 */
#include "platform/FreeSpace.h"

#include <cerrno>
#include <mutex>
#include <sys/statvfs.h>

namespace vsm::platform {
namespace {

struct ProbeSlot {
    std::mutex mutex;
    FreeSpaceProbe probe;
};

ProbeSlot& probeSlot() {
    // Never destroyed, so calls during static destruction still find a live mutex.
    static ProbeSlot* slot = new ProbeSlot();
    return *slot;
}

// The path without its last component: "/a/b" gives "/a", "/a" gives "/", "a"
// gives ".", "/" and "." give nothing (there is no parent left to ask).
std::string parentOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed == "/" || trimmed == "." || trimmed.empty())
        return {};
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

} // namespace

uint64_t freeDiskSpace(const std::string& path) {
    {
        ProbeSlot& slot = probeSlot();
        std::lock_guard lock(slot.mutex);
        // The probe runs with the mutex held, so it must not call freeDiskSpace or
        // setFreeSpaceProbe itself.
        if (slot.probe)
            return slot.probe(path);
    }
    // With nothing made yet, "a/b" asks "a/b", then "a", then ".".
    for (std::string asked = path; !asked.empty(); asked = parentOf(asked)) {
        struct statvfs figures {};
        if (::statvfs(asked.c_str(), &figures) == 0)
            return static_cast<uint64_t>(figures.f_bavail) * figures.f_frsize;
        if (errno != ENOENT)
            return 0;
    }
    return 0;
}

void setFreeSpaceProbe(FreeSpaceProbe probe) {
    ProbeSlot& slot = probeSlot();
    std::lock_guard lock(slot.mutex);
    slot.probe = std::move(probe);
}

} // namespace vsm::platform
