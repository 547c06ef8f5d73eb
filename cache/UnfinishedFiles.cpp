#include "cache/CacheServices.h"

#include "foundation/LogScope.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Temporaries of output being written into the cache: a compression's or
// decompression's (".vsm-") and received media's (".media-").
bool IsUnfinishedOutput(const std::string& name) {
    constexpr std::string_view kSuffix = ".part";
    const bool partial = name.size() > kSuffix.size() &&
                         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
    return partial && (name.rfind(".vsm-", 0) == 0 || name.rfind(".media-", 0) == 0);
}

std::mutex s_sweptMutex;
std::set<std::string> s_swept;

} // namespace

int32_t CCacheServices::RemoveUnfinishedFiles(const std::string& folder) {
    CLogScope scope(LOG_SOURCE_VQSV, "CCacheServices::RemoveUnfinishedFiles");
    namespace fs = std::filesystem;
    int32_t removed = 0;
    std::error_code error;
    // Links are not followed: only the cache's own files go.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError || !fs::is_regular_file(status))
            continue;
        const std::string name = it->path().filename().string();
        std::error_code sizeError;
        const bool empty = fs::file_size(it->path(), sizeError) == 0 && !sizeError;
        // An empty file is a download's target whose bytes never came.
        if (!IsUnfinishedOutput(name) && !empty)
            continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            ++removed;
    }
    if (removed > 0)
        VSM_LOG(LOG_LEVEL_INFO,
                "Removed " << removed << " unfinished files left in the cache " << folder);
    return removed;
}

int32_t CCacheServices::RemoveOutputTemporariesIn(const std::string& folder) {
    namespace fs = std::filesystem;
    int32_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statusError;
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError ||
            !IsUnfinishedOutput(it->path().filename().string()))
            continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}

int32_t CCacheServices::RemoveUnfinishedFilesOnce(const std::string& folder) {
    if (folder.empty())
        return 0;
    // One folder under any of its spellings ("a/b", "a/b/", a link to it).
    std::error_code error;
    std::string key = std::filesystem::weakly_canonical(folder, error).string();
    if (error)
        key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    {
        const std::lock_guard lock(s_sweptMutex);
        if (!s_swept.insert(key).second)
            return 0;
    }
    return RemoveUnfinishedFiles(folder);
}
