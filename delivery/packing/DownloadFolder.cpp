#include "delivery/packing/DownloadFolder.h"

#include "foundation/Folders.h"
#include "foundation/LogScope.h"
#include "foundation/PathNames.h"

#include <sys/stat.h>

namespace {

constexpr size_t kMaxNameLength = 128;
constexpr size_t kSpoolNamePrefix = 16;
constexpr size_t kTicketPrefix = 8;
constexpr const char* kPartialSuffix = ".inc";

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool HoldsSpool(const std::string& spoolPath) {
    return Exists(spoolPath) || Exists(spoolPath + kPartialSuffix);
}

} // namespace

std::string SafeDeliveryName(const std::string& name) {
    std::string safe = MakeSafeFileName(name);
    safe.erase(0, safe.find_first_not_of('.'));
    if (safe.size() > kMaxNameLength)
        safe.resize(kMaxNameLength);
    // Cutting may leave trailing blanks or dots that some file systems drop.
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.'))
        safe.pop_back();
    return safe.empty() ? std::string("Delivery") : safe;
}

std::string ReceiveSpoolFileName(const std::string& safeName, const std::string& ticket) {
    return MakeSafeFileName(safeName.substr(0, kSpoolNamePrefix)) + "_" +
           ticket.substr(0, kTicketPrefix) + "_spool.vxsf";
}

std::string MaskTicketInPath(const std::string& path, const std::string& ticket) {
    const std::string part = ticket.substr(0, kTicketPrefix);
    std::string masked = path;
    if (part.empty())
        return masked;
    for (size_t at = masked.find(part); at != std::string::npos; at = masked.find(part, at))
        masked.replace(at, part.size(), std::string(part.size(), '*'));
    return masked;
}

DownloadFolderChoice CreateDownloadFolder(const std::string& location,
                                          const std::string& deliveryName,
                                          const std::string& ticket) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::CreateDownloadFolder");
    DownloadFolderChoice choice;
    std::string folder = location;
    choice.location = location;
    if (!folder.empty() && folder.back() == '/')
        choice.location.pop_back();
    else
        folder += '/';
    const std::string name = SafeDeliveryName(deliveryName);
    const std::string spool = ReceiveSpoolFileName(name, ticket);
    if (HoldsSpool(folder + spool)) {
        choice.downloadFolder = folder;
    } else if (HoldsSpool(folder + name + "/" + spool)) {
        choice.location = folder + name;
        choice.downloadFolder = folder + name + "/";
    } else {
        const std::string fresh = MakeUniquePathName(folder + name);
        if (const int32_t error = CreateFolder(fresh); error != 0) {
            DownloadFolderChoice failed;
            failed.error = error;
            return failed;
        }
        folder = fresh;
        choice.location = fresh;
        choice.downloadFolder = fresh + "/";
    }
    choice.spoolPath = choice.downloadFolder + spool;
    VSM_LOG(LOG_LEVEL_INFO, "Delivery location:  " << folder);
    VSM_LOG(LOG_LEVEL_INFO, "Download folder:  " << choice.downloadFolder);
    VSM_LOG(LOG_LEVEL_INFO, "Download spool:  " << MaskTicketInPath(choice.spoolPath, ticket));
    return choice;
}
