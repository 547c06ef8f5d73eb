/*
 * Finds plug-in libraries in the given folders, turns away those that other accounts could alter,
 * and loads the rest into the list. LoadAll goes folder by folder through ListLibraries, which
 * checks the folder, then every candidate file together with the folder it really lies in. These
 * checks come before loading because opening a library already runs its initialisation code.
 * GetPlugInDirs supplies the usual folders, with the one from the preferences last.
 */
#include "rendering/RndrPlugInManagerImp.h"

#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "platform/Files.h"
#include "rendering/RndrPlugIn.h"
#include "rendering/RndrPlugInList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSuffix[] = ".so";

std::string ParentOf(const std::string& path) {
    // For example, "/a/b.so" gives "/a", and a bare "b.so" gives ".".
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsTrustedOwner(uid_t owner) {
    return owner == 0 || owner == geteuid();
}

// No one but the user is in the group: no member listed besides the user,
// and no other account has it as its own.
bool IsGroupTheUsersAlone(gid_t gid) {
    const group* entry = getgrgid(gid);
    // A group that cannot be looked up counts as shared, which makes the caller refuse the file.
    if (!entry)
        return false;
    const passwd* user = getpwuid(geteuid());
    for (char** member = entry->gr_mem; *member; ++member) {
        if (!user || std::strcmp(*member, user->pw_name) != 0)
            return false;
    }
    bool alone = true;
    // The member list leaves out accounts that have the group as their primary one, so the whole
    // account database is walked. If the user is 1000 with group 1000, an account 1001 whose
    // primary group is also 1000 ends the walk with false.
    setpwent();
    while (const passwd* account = getpwent()) {
        if (account->pw_gid == gid && account->pw_uid != geteuid()) {
            alone = false;
            break;
        }
    }
    endpwent();
    return alone;
}

// Why someone besides the user (or root) could change what this file or
// folder holds; null when no one can.
const char* OpenToOthers(const struct stat& info) {
    if (!IsTrustedOwner(info.st_uid))
        return "owned by another user";
    if (info.st_mode & S_IWOTH)
        return "anyone may write it";
    // The group lookup walks the accounts, so it runs just when the group write bit is set. Mode
    // 0755 passes without it, 0775 depends on it, and 0777 was already refused above.
    if ((info.st_mode & S_IWGRP) && !IsGroupTheUsersAlone(info.st_gid))
        return "other users may write it";
    return nullptr;
}

// The library itself and the folder it really lies in (a link may lead out
// of the plug-in folder).
const char* LibraryOpenToOthers(const std::string& path) {
    struct stat fileStat {};
    // stat follows links, so the owner and mode tested are those of the target file.
    if (stat(path.c_str(), &fileStat) != 0)
        return "cannot be read";
    if (const char* why = OpenToOthers(fileStat))
        return why;
    // realpath allocates the result when given a null buffer; it is freed below once the folder
    // has been copied out of it.
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return "cannot be read";
    const std::string folder = ParentOf(real);
    std::free(real);
    // Write access to the folder is enough to swap the file for another, whatever the file's own
    // mode says.
    struct stat folderStat {};
    if (stat(folder.c_str(), &folderStat) != 0)
        return "its folder cannot be read";
    return OpenToOthers(folderStat) ? "others may change its folder" : nullptr;
}

} // namespace

std::vector<std::string> CRndrPlugInManagerDlImp::ListLibraries(const std::string& folder) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrPlugInManagerImp::ListLibraries");
    std::vector<std::string> libraries;
    struct stat folderStat {};
    // A folder that does not exist is normal and gives an empty list without a log entry.
    if (stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        return libraries;
    if (const char* why = OpenToOthers(folderStat)) {
        VSM_LOG(LOG_LEVEL_WARNING, "Skipping plug-in folder " << folder << ": " << why);
        return libraries;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return libraries;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // The size of kSuffix includes the terminating zero, so the name must be longer than 3
        // characters: ".so" alone is passed over, and "x.so.1" fails the ending.
        if (name.size() > sizeof kSuffix - 1 && name.ends_with(kSuffix))
            names.push_back(name);
    }
    // readdir promises no order. Sorting makes the load order repeatable, and with it which
    // plug-in FindPlugIn returns for a duplicate id.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat fileStat {};
        if (stat(path.c_str(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode))
            continue;
        if (const char* why = LibraryOpenToOthers(path)) {
            VSM_LOG(LOG_LEVEL_WARNING, "Skipping plug-in " << path << ": " << why);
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
            // One failing library does not stop the others: it is destroyed here, and LoadAll
            // returns 0 even when nothing was loaded.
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
    // Two levels up from the program: "/opt/app/bin/tool" leads to "/opt/app/" followed by the
    // install subfolder.
    folders.push_back(ParentOf(programFolder) + "/" VSM_INSTALL_PLUGIN_SUBDIR);
    // Run from the build tree: the codec built beside it.
    const std::string buildTree = VSM_BUILD_TREE;
    // The added slash keeps a sibling such as "/src/build2" from matching a build tree at
    // "/src/build".
    if (program.starts_with(buildTree + "/"))
        folders.push_back(VSM_BUILD_PLUGIN_DIR);
    if (CPreferences* preferences = GetPreferences()) {
        const std::string user = preferences->GetString("Rendering2", "PlugIn Directory", "");
        if (!user.empty())
            folders.push_back(user);
    }
    return folders;
}
