#include "delivery/state/ArrivedReceive.h"

#include "delivery/packing/DownloadFolder.h"
#include "delivery/packing/LocalPathParts.h"
#include "delivery/state/StateFile.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kArrivedSuffix = ".received";
// Far more than a state record and a path take.
constexpr size_t kMaxMarkBytes = 1u << 20;

std::string MarkPath() {
    const std::string path = GetStateFilePath();
    return path.empty() ? std::string() : path + kArrivedSuffix;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool MarkReceiveArrived(const std::string& spoolPath) {
    std::string bytes;
    DeliveryReceiveState state;
    const std::string path = MarkPath();
    if (path.empty() || spoolPath.empty() || !ReadStateFile(bytes) ||
        !DecodeReceiveState(bytes, state))
        return false;
    CPersistentMemoryBuffer store(512);
    store << bytes << spoolPath;
    CStateFileWriter writer;
    return writer.Stage(path, std::string_view(static_cast<const char*>(store.GetBuffer()),
                                               static_cast<size_t>(store.GetSize()))) &&
           writer.Commit();
}

std::optional<ArrivedReceive> FindArrivedReceive() {
    const std::string path = MarkPath();
    std::string mark;
    std::string bytes;
    ArrivedReceive arrived;
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    // A mark that tells of no record here is stale (a stop after the state
    // file went): it goes.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        !ReadFileHead(path, kMaxMarkBytes, mark) || !ReadStateFile(bytes) ||
        !DecodeReceiveState(bytes, arrived.state)) {
        ForgetReceiveArrived();
        return std::nullopt;
    }
    void* copy = std::malloc(mark.empty() ? 1 : mark.size());
    if (!copy)
        return std::nullopt;
    std::memcpy(copy, mark.data(), mark.size());
    CPersistentMemoryBuffer store(copy, static_cast<uint32_t>(mark.size()));
    std::string marked;
    store >> marked >> arrived.spoolPath;
    if (store.IsFailed() || store.GetBytesRemaining() != 0 || marked != bytes ||
        arrived.spoolPath.empty()) {
        ForgetReceiveArrived();
        return std::nullopt;
    }
    return arrived;
}

void ForgetReceiveArrived() {
    if (const std::string path = MarkPath(); !path.empty())
        ::unlink(path.c_str());
}

void FinishArrivedReceive(const ArrivedReceive& arrived) {
    // Once the one file of a delivery took its folder's place, the work
    // files are in the work folder beside it, which goes too, even empty.
    std::string spoolPath = arrived.spoolPath;
    const std::string folder = vsm::delivery::ParentFolderOf(spoolPath);
    if (!IsFolder(folder) && IsFolder(SingleFileWorkFolder(folder)))
        spoolPath = SingleFileWorkFolder(folder) + "/" + vsm::delivery::BaseNameOf(spoolPath);
    RemoveReceiveWorkFiles(spoolPath);
    // After the work files: a stop in between leaves the mark to finish it.
    DeleteStateFile();
    ForgetReceiveArrived();
}
