#include "delivery/packing/DownloadFolder.h"

#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/LocalPathParts.h"
#include "delivery/packing/RestoredFiles.h"
#include "foundation/Folders.h"
#include "foundation/LogScope.h"
#include "foundation/PathNames.h"
#include "platform/ActingCharacters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using vsm::delivery::BaseNameOf;
using vsm::delivery::ParentFolderOf;

constexpr size_t kMaxNameLength = 128;
constexpr size_t kSpoolNamePrefix = 16;
constexpr size_t kTicketPrefix = 8;
constexpr const char* kPartialSuffix = ".inc";

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// A data file's name: its object's digest text without the first five of
// its 32 lower-case hexadecimal characters.
constexpr size_t kDataNameLength = 27;

bool IsDataFileName(const std::string& name) {
    const std::string bare =
        name.size() == kDataNameLength + 4 && name.compare(kDataNameLength, 4, kPartialSuffix) == 0
            ? name.substr(0, kDataNameLength)
            : name;
    return bare.size() == kDataNameLength && std::all_of(bare.begin(), bare.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// What acts instead of showing (bidi controls, separators, characters that
// show nothing) has no place in a folder name a file manager shows.
std::string WithoutActingCharacters(const std::string& name) {
    std::string kept;
    kept.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        if (const size_t length = vsm::platform::ActingCharacterLength(name, i))
            i += length;
        else
            kept += name[i++];
    }
    return kept;
}

// A UTF-8 sequence's continuation bytes do not start a character.
bool StartsCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

constexpr const char* kWorkFolderSuffix = ".receiving";

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsWorkFolderName(const std::string& name) {
    const size_t suffix = std::char_traits<char>::length(kWorkFolderSuffix);
    return name.size() > suffix + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix, suffix, kWorkFolderSuffix) == 0;
}

// Holds the folder at path for this receive: an exclusive lock on it that
// goes with the process. Sets *heldByAnother when another receive holds it;
// an invalid descriptor, and not held by another, where the folder cannot be
// opened or the system has no such locks.
vsm::platform::UniqueFd HoldFolder(const std::string& path, bool* heldByAnother) {
    *heldByAnother = false;
    vsm::platform::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return {};
    int locked;
    do
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        *heldByAnother = errno == EWOULDBLOCK;
        return {};
    }
    return fd;
}

// Makes a folder that did not exist before, as path or, when that is taken,
// as "stem N.ext" with the first free N: made here, so that two receives
// beginning together never take one folder for each their own. Each name
// still free is handed to beforeMaking first. Sets *made and *hold (the
// folder held); 0 or the system error number.
int32_t MakeFreshFolder(const std::string& path, std::string* made, vsm::platform::UniqueFd* hold,
                        const std::function<void(const std::string&)>& beforeMaking = {}) {
    struct stat parent {};
    const mode_t mode =
        ::stat(ParentFolderOf(path).c_str(), &parent) == 0 ? parent.st_mode & 07777 : 0777;
    const size_t nameStart = path.find_last_of('/') + 1;
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    for (unsigned long n = 0;; ++n) {
        const std::string candidate = n == 0 ? path : stem + " " + std::to_string(n) + extension;
        if (beforeMaking) {
            if (Exists(candidate))
                continue;
            beforeMaking(candidate);
        }
        if (::mkdir(candidate.c_str(), mode) == 0) {
            // A receive resuming a claim of this name took it the moment it
            // was made: the next name is this one's.
            bool heldByAnother = false;
            *hold = HoldFolder(candidate, &heldByAnother);
            if (heldByAnother)
                continue;
            *made = candidate;
            return 0;
        }
        if (errno != EEXIST) {
            const int32_t error = errno;
            VSM_LOG(LOG_LEVEL_ERROR, "CreateDirectory failed with " << error);
            return error;
        }
    }
}

// The single-file work folder that belongs with folder: folder itself when it
// is one (a resumed receive works in it), else the one beside it.
std::string WorkFolderFor(const std::string& folder) {
    return IsWorkFolderName(BaseNameOf(folder)) ? folder : SingleFileWorkFolder(folder);
}

// The names of a receive's own files beside its spool: the spool, its
// partial copy, the script, the script's copy and the restore record.
std::vector<std::string> WorkFileNames(const std::string& spoolName) {
    const std::string script = CDeliveryScript::ScriptNameOf(spoolName);
    return {spoolName, PartialSpoolPath(spoolName), script, script + "~",
            vsm::delivery::RestoredFiles::RecordPathOf(script)};
}

std::vector<std::string> WorkFilesIn(const std::string& folder, const std::string& spoolName) {
    std::vector<std::string> paths = WorkFileNames(spoolName);
    for (std::string& path : paths)
        path = folder + "/" + path;
    return paths;
}

void RemoveWorkFilesIn(const std::string& folder, const std::string& spoolName) {
    for (const std::string& path : WorkFilesIn(folder, spoolName))
        std::remove(path.c_str());
}

// Whether the single-file work folder aside is this receive's: the one it
// works in, or one holding its work files. A folder of the user's that only
// bears such a name is left as it is.
bool IsOwnWorkFolder(const std::string& aside, const std::string& workingFolder,
                     const std::string& spoolName) {
    if (aside == workingFolder)
        return true;
    const std::vector<std::string> own = WorkFilesIn(aside, spoolName);
    return std::any_of(own.begin(), own.end(), Exists);
}

// Removes the data files, and their partial copies, in folder.
void RemoveDataFilesIn(const std::string& folder) {
    std::vector<std::string> dataFiles;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing))
            if (IsDataFileName(entry->d_name))
                dataFiles.push_back(entry->d_name);
        ::closedir(listing);
    }
    for (const std::string& name : dataFiles)
        std::remove((folder + "/" + name).c_str());
}

// The part file a restore writes a file into: ".~", the file's id, ".part".
bool IsPartFileName(const std::string& name) {
    constexpr size_t kIdLength = kDataNameLength + 5;
    return name.size() == kIdLength + 7 && name.compare(0, 2, ".~") == 0 &&
           name.compare(2 + kIdLength, 5, ".part") == 0 &&
           std::all_of(name.begin() + 2, name.begin() + 2 + kIdLength,
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Removes the part files a stopped restore left below the delivery's own
// folder, and the folders below it that are left empty by that. Links are
// not followed.
void RemovePartFilesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> parts;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error) &&
            IsPartFileName(it->path().filename().string()))
            parts.push_back(it->path());
    const fs::path top(folder);
    for (const fs::path& part : parts) {
        fs::remove(part, error);
        // Fails, as it should, at the first folder that holds anything else.
        for (fs::path above = part.parent_path();
             above != top && above.has_relative_path() && ::rmdir(above.c_str()) == 0;
             above = above.parent_path()) {
        }
    }
}

// The folders below folder, the deepest first, when it holds nothing else
// at any depth (a link is something else); empty otherwise.
std::vector<std::filesystem::path> OnlyFoldersBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_symlink(error) || !it->is_directory(error))
            return {};
        folders.push_back(it->path());
    }
    if (error)
        return {};
    std::sort(folders.begin(), folders.end(), [](const fs::path& left, const fs::path& right) {
        return std::distance(left.begin(), left.end()) > std::distance(right.begin(), right.end());
    });
    return folders;
}

} // namespace

std::string SingleFileWorkFolder(const std::string& deliveryFolder) {
    const std::string folder = WithoutTrailingSeparators(deliveryFolder);
    return ParentFolderOf(folder) + "/." + BaseNameOf(folder) + kWorkFolderSuffix;
}

bool HoldsSingleFileWork(const std::string& deliveryFolder, const std::string& ticket) {
    const std::string aside = SingleFileWorkFolder(deliveryFolder);
    // The spool's name begins with the sender's name, which a numbered
    // delivery folder ("name 1") no longer shows: its ticket part tells.
    const std::string spoolEnd = "_" + ticket.substr(0, kTicketPrefix) + "_spool.vxsf";
    DIR* listing = ::opendir(aside.c_str());
    if (!listing)
        return false;
    bool holds = false;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name.ends_with(kPartialSuffix))
            name.resize(name.size() - std::char_traits<char>::length(kPartialSuffix));
        struct stat info {};
        if (name.size() > spoolEnd.size() && name.ends_with(spoolEnd) &&
            ::lstat((aside + "/" + entry->d_name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            holds = true;
            break;
        }
    }
    ::closedir(listing);
    return holds;
}

bool HoldsOnlyReceiveFiles(const std::string& folder, const std::string& spoolName) {
    const std::vector<std::string> own = WorkFileNames(spoolName);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return false;
    bool onlyOwn = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && !IsDataFileName(name) &&
            std::find(own.begin(), own.end(), name) == own.end())
            onlyOwn = false;
    }
    ::closedir(listing);
    return onlyOwn;
}

std::string PartialSpoolPath(const std::string& spoolPath) {
    return spoolPath + kPartialSuffix;
}

std::string SafeDeliveryName(const std::string& name) {
    std::string safe = MakeSafeFileName(WithoutActingCharacters(name));
    safe.erase(0, safe.find_first_not_of('.'));
    if (safe.size() > kMaxNameLength) {
        size_t cut = kMaxNameLength;
        while (cut > 0 && !StartsCharacter(safe[cut]))
            --cut;
        safe.resize(cut);
    }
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

DownloadFolderChoice
CreateDownloadFolder(const std::string& location, const std::string& deliveryName,
                     const std::string& ticket,
                     const std::function<void(const std::string&)>& beforeMaking) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::CreateDownloadFolder");
    std::string folder = location;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string name = SafeDeliveryName(deliveryName);
    // Never a folder found there, even one holding a spool of this delivery:
    // every recipient's spool bears the same name, and only the receive's
    // own state says which folder is its own.
    std::string fresh;
    DownloadFolderChoice choice;
    if (const int32_t error = MakeFreshFolder(folder + name, &fresh, &choice.hold, beforeMaking);
        error != 0) {
        DownloadFolderChoice failed;
        failed.error = error;
        return failed;
    }
    choice.location = fresh;
    choice.downloadFolder = fresh + "/";
    choice.spoolPath = choice.downloadFolder + ReceiveSpoolFileName(name, ticket);
    VSM_LOG(LOG_LEVEL_INFO, "Delivery location:  " << fresh);
    VSM_LOG(LOG_LEVEL_INFO, "Download folder:  " << choice.downloadFolder);
    VSM_LOG(LOG_LEVEL_INFO, "Download spool:  " << MaskTicketInPath(choice.spoolPath, ticket));
    return choice;
}

DownloadFolderChoice ContinueDownloadFolder(const std::string& ownFolder,
                                            const std::string& deliveryName,
                                            const std::string& ticket) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryServices::CreateDownloadFolder");
    DownloadFolderChoice choice;
    choice.location = WithoutTrailingSeparators(ownFolder);
    bool heldByAnother = false;
    if (IsClaimedFolder(ownFolder)) {
        // Stopped before it made the folder, or before any of its files went
        // in: made now, or taken while nothing is in it and no receive that
        // made it since holds it to fill it.
        struct stat info {};
        std::error_code error;
        const bool emptyFolder = ::lstat(choice.location.c_str(), &info) == 0 &&
                                 S_ISDIR(info.st_mode) &&
                                 std::filesystem::is_empty(choice.location, error) && !error;
        if (emptyFolder)
            choice.hold = HoldFolder(choice.location, &heldByAnother);
        std::string made;
        if (!emptyFolder || heldByAnother) {
            if (const int32_t error = MakeFreshFolder(choice.location, &made, &choice.hold);
                error != 0) {
                DownloadFolderChoice failed;
                failed.error = error;
                return failed;
            }
            choice.location = made;
        }
    } else {
        // A link put in the folder's place leads elsewhere: never followed.
        struct stat info {};
        if (::lstat(choice.location.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            DownloadFolderChoice failed;
            failed.error = ELOOP;
            return failed;
        }
        // Its own by its state, whoever holds it: held here too so that no
        // claim is resumed into it while it is still empty.
        choice.hold = HoldFolder(choice.location, &heldByAnother);
    }
    // A delivery of one file that took its folder's place keeps its work
    // files aside until it ends.
    choice.downloadFolder =
        (HoldsSingleFileWork(choice.location, ticket) ? SingleFileWorkFolder(choice.location)
                                                      : choice.location) +
        "/";
    choice.spoolPath =
        choice.downloadFolder + ReceiveSpoolFileName(SafeDeliveryName(deliveryName), ticket);
    VSM_LOG(LOG_LEVEL_INFO, "Delivery location:  " << choice.location);
    VSM_LOG(LOG_LEVEL_INFO, "Download folder:  " << choice.downloadFolder);
    VSM_LOG(LOG_LEVEL_INFO, "Download spool:  " << MaskTicketInPath(choice.spoolPath, ticket));
    return choice;
}

bool IsClaimedFolder(const std::string& recordedFolder) {
    return recordedFolder.size() > 1 && recordedFolder.back() == '/';
}

bool IsDeliveryFolderName(const std::string& folderName, const std::string& deliveryName) {
    const std::string name = SafeDeliveryName(deliveryName);
    if (folderName == name)
        return true;
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    if (folderName.size() < stem.size() + 2 + extension.size() ||
        folderName.compare(0, stem.size() + 1, stem + " ") != 0 ||
        folderName.compare(folderName.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    const std::string number =
        folderName.substr(stem.size() + 1, folderName.size() - stem.size() - 1 - extension.size());
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

void RemoveReceiveWorkFiles(const std::string& spoolPath) {
    if (spoolPath.empty())
        return;
    const std::string folder = ParentFolderOf(spoolPath);
    RemoveWorkFilesIn(folder, BaseNameOf(spoolPath));
    const std::string aside = WorkFolderFor(folder);
    if (!IsOwnWorkFolder(aside, folder, BaseNameOf(spoolPath)))
        return;
    RemoveWorkFilesIn(aside, BaseNameOf(spoolPath));
    // Fails, as it should, when anything else is left in it.
    ::rmdir(aside.c_str());
}

void RemoveReceivedFiles(const std::string& downloadFolder, const std::string& spoolPath,
                         const std::string& deliveryName) {
    CLogScope scope(LOG_SOURCE_UTIL, "RemoveReceivedFiles");
    if (downloadFolder.empty() || spoolPath.empty())
        return;
    const std::string folder = WithoutTrailingSeparators(downloadFolder);
    const std::string spoolName = BaseNameOf(spoolPath);
    const std::string aside = WorkFolderFor(folder);
    // Read before the work files go: the record is the proof of what this
    // delivery restored. A single file's lies aside, the file beside it.
    for (const auto& [work, destination] :
         {std::pair{folder, folder}, std::pair{aside, ParentFolderOf(aside)}})
        vsm::delivery::RestoredFiles::RemoveRecorded(
            vsm::delivery::RestoredFiles::RecordPathOf(
                CDeliveryScript::ScriptNameOf(work + "/" + spoolName)),
            destination);
    RemoveDataFilesIn(folder);
    if (IsOwnWorkFolder(aside, folder, spoolName))
        RemoveDataFilesIn(aside);
    RemoveReceiveWorkFiles(folder + "/" + spoolName);
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos &&
        IsDeliveryFolderName(folder.substr(slash + 1), deliveryName)) {
        RemovePartFilesBelow(folder);
        // The folders a stopped restore made stay empty: they go when
        // nothing else is anywhere in the delivery's folder. Each removal
        // fails, as it should, on a folder something went into since.
        for (const std::filesystem::path& made : OnlyFoldersBelow(folder))
            ::rmdir(made.c_str());
        ::rmdir(folder.c_str());
    }
    VSM_LOG(LOG_LEVEL_INFO, "Removed the received files from " << folder);
}
