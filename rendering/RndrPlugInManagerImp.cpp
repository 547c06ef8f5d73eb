#include "rendering/RndrPlugInManagerImp.h"

#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "platform/Files.h"
#include "rendering/RndrPlugIn.h"
#include "rendering/RndrPlugInList.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSuffix[] = ".so";

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsTrustedOwner(uid_t owner) {
    return owner == 0 || owner == geteuid();
}

} // namespace

std::vector<std::string> CRndrPlugInManagerDlImp::ListLibraries(const std::string& folder) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrPlugInManagerImp::ListLibraries");
    std::vector<std::string> libraries;
    struct stat folderStat {};
    if (stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        return libraries;
    if (folderStat.st_mode & S_IWOTH) {
        VSM_LOG(LOG_LEVEL_WARNING, "Skipping plug-in folder " << folder << ": anyone may write it");
        return libraries;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return libraries;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.size() > sizeof kSuffix - 1 && name.ends_with(kSuffix))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat fileStat {};
        if (stat(path.c_str(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode))
            continue;
        if (!IsTrustedOwner(fileStat.st_uid)) {
            VSM_LOG(LOG_LEVEL_WARNING, "Skipping plug-in " << path << ": owned by another user");
            continue;
        }
        libraries.push_back(path);
    }
    return libraries;
}

int32_t CRndrPlugInManagerDlImp::LoadAll(CRndrPlugInList& list,
                                         const std::vector<std::string>& folders) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrPlugInManagerImp::LoadAll");
    for (const std::string& folder : folders) {
        for (const std::string& path : ListLibraries(folder)) {
            auto plugIn = std::make_unique<CRndrPlugIn>();
            if (const int32_t result = plugIn->Load(path)) {
                VSM_LOG(LOG_LEVEL_INFO, "Not using " << path << ": " << result);
                continue;
            }
            VSM_LOG(LOG_LEVEL_INFO, "Loaded plug-in " << path << " " << plugIn->GetId().ToString());
            list.Append(std::move(plugIn));
        }
    }
    return 0;
}

std::vector<std::string> CRndrPlugInManagerDlImp::GetPlugInDirs() {
    std::vector<std::string> folders;
    const std::string program = vsm::platform::executablePath();
    const std::string programFolder = ParentOf(program);
    folders.push_back(ParentOf(programFolder) + "/" VSM_INSTALL_PLUGIN_SUBDIR);
    // Run from the build tree: the codec built beside it.
    const std::string buildTree = VSM_BUILD_TREE;
    if (program.starts_with(buildTree + "/"))
        folders.push_back(VSM_BUILD_PLUGIN_DIR);
    if (CPreferences* preferences = GetPreferences()) {
        const std::string user = preferences->GetString("Rendering2", "PlugIn Directory", "");
        if (!user.empty())
            folders.push_back(user);
    }
    return folders;
}
