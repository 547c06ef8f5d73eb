/*
 * Builds paths below a private temporary folder and opens files there. TempFolderPath ensures that
 * the named folder exists and turns a system_error into an empty string. PathInFolder adds the
 * name check and the length check, so for its callers an empty path stands for failure of whatever
 * kind.
 */
#include "foundation/TempFolder.h"

#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "foundation/VsmFileLocator.h"
#include "platform/UserFolders.h"

#include <system_error>

namespace {

constexpr const char* kFolderName = "Vesmar Network Temp";

// The folder with a trailing "/", made private when missing; empty on failure.
std::string TempFolderPath() {
    try {
        const std::string folder = vsm::platform::privateTempFolder() + "/" + kFolderName;
        vsm::platform::ensurePrivateFolder(folder);
        return folder + "/";
    } catch (const std::system_error&) {
        return {};
    }
}

// A name stays inside the folder: no absolute path, no ".." component.
bool StaysInside(const std::string& name) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
        return false;
    size_t start = 0;
    // The bound includes name.size(), so an empty last part is examined too and the loop still
    // ends. For "a/.." the parts are 0 to 1 and 2 to 4; the second is ".." and the name is
    // refused, while "..a" passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

std::string PathInFolder(const std::string& name) {
    const std::string folder = TempFolderPath();
    if (folder.empty() || !StaysInside(name))
        return {};
    const std::string path = folder + name;
    return path.size() < CVsmFileLocator::kCapacity ? path : std::string();
}

} // namespace

int32_t GetTempFolderLocator(const std::string& name, CVsmFileLocator& out) {
    const std::string path = PathInFolder(name);
    out.SetPath(path.c_str());
    return path.empty() ? VSM_E_UNKNOWN : VSM_OK;
}

CPersistentFile* CreateTempFolderFile(const std::string& name) {
    const std::string path = PathInFolder(name);
    // An empty name is valid for GetTempFolderLocator, where it gives the folder itself, but a
    // file needs a name.
    if (path.empty() || name.empty())
        return nullptr;
    auto* file = new CPersistentFile(path, CPersistentFile::kCreateForWriting);
    if (!file->IsOpen()) {
        delete file;
        return nullptr;
    }
    return file;
}

bool CreateTempFolder() {
    return !TempFolderPath().empty();
}

CVsmFileLocator GetSystemTempLocator() {
    try {
        const std::string folder = vsm::platform::privateTempFolder() + "/";
        if (folder.size() < CVsmFileLocator::kCapacity)
            return CVsmFileLocator(folder.c_str());
    } catch (const std::system_error&) {
    }
    return CVsmFileLocator();
}
