// The cache root, its layouts and folder tree, and the path tests of the cache.
#include "cache/CacheServices.h"

#include "cache/CacheFolderNames.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/FreeSpace.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {

// Entries here are keyed by the project id's text, those of the session section by the session
// number in decimal. This code reads and deletes project entries but writes only session ones.
constexpr char kProjectCacheSection[] = "Project Cache";
constexpr char kSessionCacheSection[] = "Session Cache";

// The process's cache root (empty, or ending in "/") and layout switch. A host
// may choose a project's folder on any thread while the services' thread
// builds paths under the root: both are copied in and out whole under the
// lock, which is held for nothing else.
std::mutex s_rootMutex;
std::string s_cacheRoot;
bool s_bNewLayout = false;

std::string CacheRoot() {
    // The caller gets its own copy, so a path built from it stays under one root even if another
    // thread changes the root meanwhile.
    const std::lock_guard lock(s_rootMutex);
    return s_cacheRoot;
}

// Root and layout change together: nobody sees one without the other.
void StoreRoot(std::string root, bool newLayout) {
    // The root is stored as given: callers pass it empty or already ending in "/".
    const std::lock_guard lock(s_rootMutex);
    s_cacheRoot = std::move(root);
    s_bNewLayout = newLayout;
}

std::string WithTrailingSlash(const std::string& path) {
    // An empty path stays empty; with a slash added, a cleared root would turn into "/", the top
    // of the file system.
    if (path.empty() || path.back() == '/')
        return path;
    return path + "/";
}

// Creates the folder unless one is there already; false on failure, also when
// something else takes the name.
bool MakeFolder(const std::string& path) {
    // Makes one level only, so the parent must exist and callers go from the outermost folder
    // inwards. The process's umask narrows the mode.
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    const auto status = vsm::platform::fileStatus(path);
    return errno == EEXIST && status && status->isFolder;
}

// The preference value, empty when there is no store.
std::string ReadRemembered(const char* section, const std::string& key) {
    CPreferences* preferences = GetPreferences();
    // A missing store and a missing entry look alike to the caller: both mean nothing is
    // remembered.
    return preferences ? preferences->GetString(section, key, std::string()) : std::string();
}

void ForgetRemembered(const char* section, const std::string& key) {
    if (CPreferences* preferences = GetPreferences())
        preferences->DeleteValue(section, key);
}

// Empties the caller's locator along with the root, which is how a caller sees that no folder was
// found, since the restore still returns 0. The layout falls back to the older one.
void ClearRoot(CVsmFileLocator& projectFolder) {
    projectFolder.SetPath("");
    StoreRoot(std::string(), false);
}

} // namespace

CVsmFileLocator CCacheServices::GetCacheRoot() {
    return CVsmFileLocator(CacheRoot().c_str());
}

void CCacheServices::SetCacheRoot(const CVsmFileLocator& folder) {
    // The slash is added before the lock is taken. Unlike StoreRoot, this leaves the layout switch
    // as it stands.
    std::string root = WithTrailingSlash(folder.GetPath());
    const std::lock_guard lock(s_rootMutex);
    s_cacheRoot = std::move(root);
}

bool CCacheServices::IsNewLayout() {
    const std::lock_guard lock(s_rootMutex);
    return s_bNewLayout;
}

int32_t CCacheServices::RestoreProjectCacheFolderOnly(const CId& projectId, int32_t sessionNumber,
                                                      CVsmFileLocator& projectFolder) {
    std::string root;
    {
        // The switch goes back to the older layout first, because a root already set and a
        // session's folder both use it. Only a project entry whose folder exists turns the newer
        // layout on again, further down.
        const std::lock_guard lock(s_rootMutex);
        s_bNewLayout = false;
        root = s_cacheRoot;
    }
    // With a root set, neither preference section is read. The caller's locator receives the root
    // with its trailing "/".
    if (!root.empty()) {
        projectFolder.SetPath(root.c_str());
        return CreateFolderTree(root);
    }

    const std::string projectKey = projectId.ToString();
    const std::string projectCache = ReadRemembered(kProjectCacheSection, projectKey);
    // A project entry settles the matter whether or not its folder still exists: both branches end
    // in the return below, and the session entry is not consulted.
    if (!projectCache.empty()) {
        if (PathExists(projectCache)) {
            projectFolder.SetPath(projectCache.c_str());
            // The root is taken back from the locator, so that the root and the folder handed to
            // the caller come from the same text.
            StoreRoot(WithTrailingSlash(projectFolder.GetPath()), true);
        } else {
            ForgetRemembered(kProjectCacheSection, projectKey);
            ClearRoot(projectFolder);
        }
        return 0;
    }

    // The same decimal form SetProjectCacheDirectory writes: session 12 is looked up as "12".
    const std::string sessionKey = std::to_string(sessionNumber);
    const std::string sessionCache = ReadRemembered(kSessionCacheSection, sessionKey);
    if (sessionCache.empty()) {
        ClearRoot(projectFolder);
        return 0;
    }
    if (!PathExists(sessionCache)) {
        ForgetRemembered(kSessionCacheSection, sessionKey);
        ClearRoot(projectFolder);
        return 0;
    }
    projectFolder.SetPath(sessionCache.c_str());
    // SetCacheRoot is enough here, as the layout was already reset above. The root is stored
    // before the tree is made, so it stays set even when CreateFolderTree reports a failure.
    SetCacheRoot(projectFolder);
    return CreateFolderTree(sessionCache);
}

int32_t CCacheServices::RestoreProjectCacheFolder(const CId& projectId, int32_t sessionNumber,
                                                  CVsmFileLocator& projectFolder) {
    // The root must be settled before the clean-up below, which runs only after a successful
    // restore. The number of files it removed is dropped and does not affect the result.
    const int32_t result = RestoreProjectCacheFolderOnly(projectId, sessionNumber, projectFolder);
    if (result == 0 && projectFolder.GetPath())
        RemoveUnfinishedFilesOnce(projectFolder.GetPath());
    return result;
}

int32_t CCacheServices::SetProjectCacheDirectory(int32_t sessionNumber,
                                                 const CVsmFileLocator& folder) {
    CLogScope scope(LOG_SOURCE_VQSV, "CCacheServices::SetProjectCacheDirectory");
    const std::string path = folder.GetPath();
    // Checked before anything is made, since a cut path would name some other folder.
    if (folder.IsCut()) {
        VSM_LOG(LOG_LEVEL_ERROR, "Couldn't create " << path << " (path too long)");
        return VSM_E_FILE_NAME;
    }
    // The tree comes before the root and the preference, so on failure the previous root and the
    // remembered entry stay as they were.
    const int32_t result = CreateFolderTree(path);
    if (VsmFailed(result)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Couldn't create " << path);
        return result;
    }
    SetCacheRoot(folder);
    // Without a session there is nothing to remember the folder under.
    if (sessionNumber > 0) {
        if (CPreferences* preferences = GetPreferences())
            preferences->SetString(kSessionCacheSection, std::to_string(sessionNumber), path);
    }
    return 0;
}

int32_t CCacheServices::CreateFolderTree(const std::string& root) {
    if (root.empty())
        return 0;
    MakeFolder(root); // a failure shows in the folders below
    const std::string cache = JoinPath(root, CacheFolderNames::kCache);
    // The order matters: "Cache" must exist before the three folders inside it. For the root "/a"
    // this makes "/a/Cache", then "/a/Cache/Media", "/a/Cache/Compressed" and "/a/Cache/Locators".
    for (const std::string& folder : {cache, JoinPath(cache, CacheFolderNames::kMedia),
                                      JoinPath(cache, CacheFolderNames::kCompressed),
                                      JoinPath(cache, CacheFolderNames::kLocators)}) {
        if (!MakeFolder(folder))
            return VSM_E_CACHE_FOLDER_CREATE;
    }
    return 0;
}

int32_t CCacheServices::CreateCacheFoldersFor(const std::string& path) {
    const std::string root = CacheRoot();
    // The root's trailing "/" makes this prefix test end at a folder border: with the root
    // "/data/c/", the path "/data/cache2/x" does not match.
    if (root.empty() || path.compare(0, root.size(), root) != 0)
        return 0;
    // Each folder between the root and the file, the root's own "/" excluded.
    for (size_t slash = path.find('/', root.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        // For the root "/r/" and the path "/r/Cache/Media/a.RT", the slashes at 8 and 14 give
        // "/r/Cache" and then "/r/Cache/Media". No slash follows the file name, so no folder takes
        // its place. The root itself is not made here.
        if (!MakeFolder(path.substr(0, slash)))
            return VSM_E_CACHE_FOLDER_CREATE;
    }
    return 0;
}

std::string CCacheServices::JoinPath(const std::string& folder, const std::string& name,
                                     const std::string& extension) {
    std::string path = WithTrailingSlash(folder) + name;
    // "RT" and ".RT" both turn "/a/b" into "/a/b.RT". An empty extension adds no dot, and must be
    // ruled out before front() is called.
    if (!extension.empty()) {
        if (extension.front() != '.')
            path += '.';
        path += extension;
    }
    return path;
}

bool CCacheServices::PathExists(const std::string& path) {
    std::string asked = path;
    // The size test keeps "/" itself from becoming an empty path.
    if (asked.size() > 1 && asked.back() == '/')
        asked.pop_back();
    return vsm::platform::fileStatus(asked).has_value();
}

bool CCacheServices::IsFileInCache(const std::string& path) {
    return !FileInCache(path).empty();
}

std::string CCacheServices::FileInCache(const std::string& path) {
    const std::string root = CacheRoot();
    // An empty root is refused here, before the path is looked at.
    return root.empty() ? std::string() : vsm::platform::plainFileInside(path, root);
}

bool CCacheServices::LocatorExists(const CVsmFileLocator& locator) {
    return PathExists(locator.GetPath());
}

bool CCacheServices::FolderExists(const CVsmFileLocator& locator) {
    return PathExists(locator.GetPath());
}

uint64_t CCacheServices::GetDiskFreeSpace(const CVsmFileLocator& locator) {
    return vsm::platform::freeDiskSpace(locator.GetPath());
}

uint64_t CCacheServices::GetCacheFreeDiskSpace() {
    // Works on a copy of the root, so the lock is not held while the file system answers.
    return vsm::platform::freeDiskSpace(CacheRoot());
}

uint64_t CCacheServices::GetFreeDiskSpace(const CVsmFileLocator& locator) {
    return GetDiskFreeSpace(locator);
}
