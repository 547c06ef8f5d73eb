#include "commands/MediaCmdSupport.h"

#ifndef VSM_CONTROL_BUILD

#include "cache/CacheServices.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"

#include <sys/stat.h>

namespace {

constexpr int32_t kNoLine = -1;
constexpr char kNoSourceFile[] = "Unknown File";
constexpr char kNoContext[] = "Undetermined";

} // namespace

CVqsAsset* FindLiveAsset(ICmdServices& services, const CId& id) {
    return dynamic_cast<CVqsAsset*>(services.FindLiveObject(id));
}

CVqsRendering* FindLiveRendering(ICmdServices& services, const CId& id) {
    return dynamic_cast<CVqsRendering*>(services.FindLiveObject(id));
}

int32_t CheckRenderedMedia(const std::string& path, const std::string& namedTarget,
                           std::string& taken) {
    struct stat entry {};
    if (path.empty() || ::lstat(path.c_str(), &entry) != 0)
        return VSM_E_FILE_NOT_FOUND;
    // Deleting the local media removes the file: it must be the cache's own.
    taken = namedTarget.empty() ? CCacheServices::FileInCache(path) : namedTarget;
    return taken.empty() ? VSM_E_FILE_NAME : VSM_OK;
}

CVsmNonFatalException MediaFailure(int32_t code, const CId& assetId) {
    return CVsmNonFatalException(code, assetId, kNoLine, kNoSourceFile, kNoContext);
}

#endif
